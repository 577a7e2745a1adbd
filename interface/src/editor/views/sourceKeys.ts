// Keys the two source views share: the snapshot history's undo and redo,
// and what Enter and Shift + Enter put in place of the selection.

export type HistoryCommand = "undo" | "redo";

/** A blank line between paragraphs. */
export const PARAGRAPH_BREAK = "\n\n";
/** Two spaces and a line feed: a line break inside the paragraph. */
export const HARD_BREAK = "  \n";

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Cmd or Ctrl + Z undoes; Cmd or Ctrl + Shift + Z and Cmd or Ctrl + Y redo. */
export function historyCommandOf(event: KeyLike): HistoryCommand | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (key === "z") return event.shiftKey ? "redo" : "undo";
  if (key === "y" && !event.shiftKey) return "redo";
  return null;
}

/** The text Enter inserts, or null when the key is not a plain or shifted Enter. */
export function breakOf(event: KeyLike): string | null {
  if (event.key !== "Enter" || event.ctrlKey || event.metaKey || event.altKey) return null;
  return event.shiftKey ? HARD_BREAK : PARAGRAPH_BREAK;
}
