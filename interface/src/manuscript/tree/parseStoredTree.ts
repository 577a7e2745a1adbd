import { FOOTNOTES_HEADING } from "../text/plainText";
import { emptyManuscript, stringAttr, type ManuscriptNode } from "../types";
import { isHeadingLevel, REPAIRED_HEADING_LEVEL } from "./headingLevel";

function isDocTree(value: unknown): value is ManuscriptNode {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const node = value as { type?: unknown; content?: unknown };
  return node.type === "doc" && Array.isArray(node.content) && node.content.length > 0;
}

/**
 * The footnote bodies listed in the appendix of a stored plain text. The
 * appendix is the last "Footnotes:" line that follows a blank line (or opens
 * the text, as it does when the document has no text of its own).
 */
export function appendixBodies(contentText: string): string[] {
  const text = contentText.replace(/\r\n?/g, "\n");
  const heading = new RegExp(`(?:^|\\n[ \\t]*\\n)${FOOTNOTES_HEADING}`, "g");
  let start = -1;
  for (let match = heading.exec(text); match !== null; match = heading.exec(text)) {
    start = match.index + match[0].length;
  }
  if (start < 0) return [];
  const bodies: string[] = [];
  for (const line of text.slice(start).split("\n")) {
    const entry = /^\[\d+\] +(.*)$/.exec(line);
    if (entry) bodies.push((entry[1] ?? "").trim());
  }
  return bodies;
}

interface Repair {
  bodies: string[];
  counter: number;
}

function repairNode(node: ManuscriptNode, repair: Repair): ManuscriptNode {
  if (node.type === "heading" && node.attrs && "level" in node.attrs && node.attrs.level !== undefined) {
    if (!isHeadingLevel(node.attrs.level)) {
      node = { ...node, attrs: { ...node.attrs, level: REPAIRED_HEADING_LEVEL } };
    }
  }
  if (node.type === "footnoteReference") {
    const k = repair.counter++;
    const id = stringAttr(node, "id");
    const body = stringAttr(node, "body");
    const label = stringAttr(node, "label");
    if (id !== "" && body !== "" && label !== "") return node;
    return {
      ...node,
      attrs: {
        ...node.attrs,
        id: id !== "" ? id : `fallback-${k}`,
        body: body !== "" ? body : (repair.bodies[k - 1] ?? ""),
        label: label !== "" ? label : String(k),
      },
    };
  }
  if (!node.content) return node;
  let changed: ManuscriptNode[] | null = null;
  node.content.forEach((child, index) => {
    const repaired = repairNode(child, repair);
    if (repaired !== child) {
      changed ??= node.content!.slice();
      changed[index] = repaired;
    }
  });
  return changed ? { ...node, content: changed } : node;
}

/**
 * Loads a stored tree: text that is empty, not JSON or not a document gives a
 * document with one empty paragraph; heading levels outside 1 to 6 become 3;
 * footnote references missing an id, body or label are completed from the
 * appendix of the stored plain text. An unchanged tree is returned as parsed.
 */
export function parseStoredTree(
  contentJson: string | null | undefined,
  contentText?: string | null,
): ManuscriptNode {
  if (!contentJson || contentJson.trim() === "") return emptyManuscript();
  let parsed: unknown;
  try {
    parsed = JSON.parse(contentJson);
  } catch {
    return emptyManuscript();
  }
  if (!isDocTree(parsed)) return emptyManuscript();
  return repairNode(parsed, { bodies: appendixBodies(contentText ?? ""), counter: 1 });
}
