import { describe, expect, it } from "vitest";
import { createSnapshotHistory, type Snapshot } from "./snapshotHistory";

const formatted = (text: string): Snapshot => ({
  surface: "formatted",
  contentJson: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] },
  contentText: text,
});
const textOf = (snapshot: Snapshot | null) => (snapshot?.surface === "formatted" ? snapshot.contentText : snapshot?.markdownText);

describe("snapshot history", () => {
  it("adds nothing for a snapshot equal to the current one", () => {
    const history = createSnapshotHistory();
    history.reset(formatted("a"));
    expect(history.record(formatted("a"))).toBe(false);
    expect(history.canUndo()).toBe(false);
    expect(history.record(formatted("b"))).toBe(true);
    // Same text in the other surface is a different snapshot.
    expect(history.record({ surface: "markdown", markdownText: "b" })).toBe(true);
    expect(history.size).toBe(3);
  });

  it("keeps the newest 60 entries", () => {
    const history = createSnapshotHistory();
    history.reset(formatted("0"));
    for (let i = 1; i <= 70; i += 1) history.record(formatted(String(i)));
    expect(history.size).toBe(60);
    let oldest: Snapshot | null = null;
    for (let step = history.undo(); step; step = history.undo()) oldest = step;
    expect(textOf(oldest)).toBe("11");
    expect(history.canUndo()).toBe(false);
  });

  it("drops the redo branch when a new snapshot is recorded after an undo", () => {
    const history = createSnapshotHistory();
    history.reset(formatted("a"));
    history.record(formatted("b"));
    history.record(formatted("c"));
    expect(textOf(history.undo())).toBe("b");
    expect(history.canRedo()).toBe(true);
    history.record(formatted("d"));
    expect(history.canRedo()).toBe(false);
    expect(history.redo()).toBeNull();
    expect(textOf(history.undo())).toBe("b");
    // Restored trees are whole trees again, not shared with what was recorded.
    const restored = history.redo();
    expect(restored).toEqual(formatted("d"));
  });
});
