/** A mark of a serialised manuscript tree. */
export interface ManuscriptMark {
  type: string;
  attrs?: Record<string, unknown>;
}

/** A node of a serialised manuscript tree (`contentJson`). */
export interface ManuscriptNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: ManuscriptNode[];
  text?: string;
  marks?: ManuscriptMark[];
}

/** A note shown in the Markdown form as a note comment (an annotation; one in state "ignored" is not shown). */
export interface ManuscriptNote {
  id: string;
  body: string;
  quote: string;
  state?: string;
}

/** The writer's paste preference (`markupPasteMode`). */
export type PasteMode = "paragraphs" | "line-breaks" | "auto";

/** What the Markdown reader gives back. */
export interface ReadManuscript {
  tree: ManuscriptNode;
  contentText: string;
}

export function emptyManuscript(): ManuscriptNode {
  return { type: "doc", content: [{ type: "paragraph" }] };
}

export function attr(node: ManuscriptNode | ManuscriptMark, name: string): unknown {
  return node.attrs?.[name];
}

export function stringAttr(node: ManuscriptNode | ManuscriptMark, name: string): string {
  const value = node.attrs?.[name];
  return typeof value === "string" ? value : "";
}
