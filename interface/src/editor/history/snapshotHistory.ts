// The editor's snapshot history: one list shared by the formatted and the
// source views. An entry keeps only its signature (which already holds the
// whole tree as JSON text) and, for formatted snapshots, the plain text; the
// tree is parsed back when an entry is restored, so a long chapter's sixty
// entries cost strings, not object trees.

import type { ManuscriptNode } from "../../manuscript";

export type Snapshot =
  | { surface: "formatted"; contentJson: ManuscriptNode; contentText: string }
  | { surface: "markdown"; markdownText: string };

export const HISTORY_LIMIT = 60;

const FORMATTED = "formatted:";
const MARKDOWN = "markdown:";

export function snapshotSignature(snapshot: Snapshot): string {
  return snapshot.surface === "formatted" ? FORMATTED + JSON.stringify(snapshot.contentJson) : MARKDOWN + snapshot.markdownText;
}

interface Entry {
  signature: string;
  contentText: string;
}

function materialize(entry: Entry): Snapshot {
  if (entry.signature.startsWith(FORMATTED)) {
    return { surface: "formatted", contentJson: JSON.parse(entry.signature.slice(FORMATTED.length)) as ManuscriptNode, contentText: entry.contentText };
  }
  return { surface: "markdown", markdownText: entry.signature.slice(MARKDOWN.length) };
}

export interface SnapshotHistory {
  reset(snapshot: Snapshot): void;
  /** False, and nothing changes, when the snapshot equals the current entry. */
  record(snapshot: Snapshot): boolean;
  undo(): Snapshot | null;
  redo(): Snapshot | null;
  canUndo(): boolean;
  canRedo(): boolean;
  readonly size: number;
  readonly index: number;
}

export function createSnapshotHistory(limit = HISTORY_LIMIT): SnapshotHistory {
  let entries: Entry[] = [];
  let index = -1;
  const entryOf = (snapshot: Snapshot): Entry => ({
    signature: snapshotSignature(snapshot),
    contentText: snapshot.surface === "formatted" ? snapshot.contentText : "",
  });
  return {
    reset(snapshot) {
      entries = [entryOf(snapshot)];
      index = 0;
    },
    record(snapshot) {
      const entry = entryOf(snapshot);
      if (index >= 0 && entries[index]?.signature === entry.signature) return false;
      entries = entries.slice(0, index + 1);
      entries.push(entry);
      if (entries.length > limit) entries = entries.slice(entries.length - limit);
      index = entries.length - 1;
      return true;
    },
    undo() {
      if (index <= 0) return null;
      index -= 1;
      return materialize(entries[index]!);
    },
    redo() {
      if (index >= entries.length - 1) return null;
      index += 1;
      return materialize(entries[index]!);
    },
    canUndo: () => index > 0,
    canRedo: () => index < entries.length - 1,
    get size() {
      return entries.length;
    },
    get index() {
      return index;
    },
  };
}
