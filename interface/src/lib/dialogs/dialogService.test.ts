import { describe, expect, it } from "vitest";
import { createDialogService } from "./dialogService";

describe("the dialog service", () => {
  it.each([
    ["a confirm answered by a new confirm", "confirm", false],
    ["a prompt answered by a new confirm", "prompt", null],
  ] as const)("%s: the pending one answers no or nothing", async (_, first, expected) => {
    const dialogs = createDialogService();
    const pending = first === "confirm" ? dialogs.confirm({ title: "One?" }) : dialogs.prompt({ title: "Name?" });
    const second = dialogs.confirm({ title: "Two?" });
    await expect(pending).resolves.toBe(expected);
    expect(dialogs.pending()?.request.title).toBe("Two?");
    const current = dialogs.pending()!;
    if (current.kind === "confirm") current.answer(true);
    await expect(second).resolves.toBe(true);
    expect(dialogs.pending()).toBeNull();
  });

  it("a prompt answers its text", async () => {
    const dialogs = createDialogService();
    const asked = dialogs.prompt({ title: "Name?", defaultValue: "Draft" });
    const current = dialogs.pending()!;
    if (current.kind === "prompt") current.answer("Final");
    await expect(asked).resolves.toBe("Final");
  });

  it("tells its subscribers about each change", async () => {
    const dialogs = createDialogService();
    let calls = 0;
    const stop = dialogs.subscribe(() => (calls += 1));
    const asked = dialogs.confirm({ title: "Sure?" });
    const current = dialogs.pending()!;
    if (current.kind === "confirm") current.answer(false);
    await asked;
    stop();
    void dialogs.confirm({ title: "Again?" });
    expect(calls).toBe(2);
  });
});
