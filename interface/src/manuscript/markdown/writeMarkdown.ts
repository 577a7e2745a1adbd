import { headingLevel } from "../tree/headingLevel";
import { stringAttr, type ManuscriptNode, type ManuscriptNote } from "../types";
import { insertNoteComments } from "../notes/noteComments";
import { escapeLineStart, escapeMarkdownText } from "./escape";
import { writeInline } from "./writeInline";
import { newWriteContext, type WriteContext } from "./writeContext";

/** The alignments written as a wrapper; "left" and anything the schema does not know are not. */
const WRAPPED_ALIGNMENTS = new Set(["center", "right", "justify"]);

export const PAGE_BREAK_COMMENT = "<!-- penwold-page-break -->";
export const SECTION_BREAK_COMMENT = "<!-- penwold-section-break -->";

const PARAGRAPH_INLINE = { hardBreak: "  \n" };
const HEADING_INLINE = { hardBreak: "<br>" };

function prefixLines(text: string, first: string, rest: string): string {
  return text
    .split("\n")
    .map((line, index) => (index === 0 ? first : rest) + line)
    .join("\n");
}

function alignWrapped(node: ManuscriptNode, markdown: string): string {
  const align = node.attrs?.textAlign;
  if (typeof align !== "string" || !WRAPPED_ALIGNMENTS.has(align)) return markdown;
  return `<div style="text-align: ${align}">\n${markdown}\n</div>`;
}

/** A heading's text; a closing run of "#" would be taken for the heading's closing sequence. */
function escapeHeadingEnd(text: string): string {
  return text.replace(/(^|[ \t])(#+)([ \t]*)$/, "$1\\$2$3");
}

function codeFence(text: string): string {
  let longest = 2;
  for (const match of text.matchAll(/^ {0,3}(`{3,})/gm)) longest = Math.max(longest, match[1]!.length);
  return "`".repeat(longest + 1);
}

function writeParagraph(node: ManuscriptNode, ctx: WriteContext): string {
  const inline = writeInline(node.content ?? [], ctx, PARAGRAPH_INLINE);
  // Leading white space of a line is not kept by the reader, and four spaces would open a code block.
  // Every line but the last ends in a hard break; one left with nothing else (a break at the start,
  // or two in a row) would be a blank line that splits the paragraph, so it is written as a backslash.
  const lines = inline.split("\n");
  return lines
    .map((line, index) => {
      const kept = line.replace(/^[ \t]+/, "");
      return kept === "" && index < lines.length - 1 ? "\\" : escapeLineStart(kept);
    })
    .join("\n");
}

function writeListItems(node: ManuscriptNode, ctx: WriteContext, ordered: boolean): string {
  const startAttr = Number(node.attrs?.start ?? 1);
  // A list number is digits only: "-1." would open a bullet.
  const start = ordered ? (Number.isFinite(startAttr) ? Math.max(0, Math.trunc(startAttr)) : 1) : 0;
  return (node.content ?? [])
    .map((item, index) => {
      const marker = ordered ? `${start + index}. ` : "- ";
      // Following lines are indented by the marker's width, which keeps them inside the item.
      return prefixLines(writeBlocks(item.content ?? [], ctx), marker, " ".repeat(marker.length));
    })
    .join("\n");
}

function writeBlock(node: ManuscriptNode, ctx: WriteContext): string {
  switch (node.type) {
    case "paragraph":
      return alignWrapped(node, writeParagraph(node, ctx));
    case "heading": {
      const text = escapeHeadingEnd(writeInline(node.content ?? [], ctx, HEADING_INLINE));
      return alignWrapped(node, `${"#".repeat(headingLevel(node))} ${text}`);
    }
    case "blockquote":
      return prefixLines(writeBlocks(node.content ?? [], ctx), "> ", "> ");
    case "bulletList":
      return writeListItems(node, ctx, false);
    case "orderedList":
      return writeListItems(node, ctx, true);
    case "listItem":
      return prefixLines(writeBlocks(node.content ?? [], ctx), "- ", "  ");
    case "codeBlock": {
      const text = (node.content ?? []).map((child) => child.text ?? "").join("");
      const fence = codeFence(text);
      // The info string of a backtick fence holds no backtick and no line end.
      const language = stringAttr(node, "language").replace(/[`\r\n]/g, "");
      return `${fence}${language}\n${text}\n${fence}`;
    }
    case "pageBreak":
      return node.attrs?.kind === "section" ? SECTION_BREAK_COMMENT : PAGE_BREAK_COMMENT;
    case "horizontalRule":
      return "---";
    default:
      return writeInline(node.content ?? [], ctx, PARAGRAPH_INLINE);
  }
}

function writeBlocks(nodes: readonly ManuscriptNode[], ctx: WriteContext): string {
  return nodes.map((node) => writeBlock(node, ctx)).join("\n\n");
}

/** A footnote's note text on its definition line. */
function definitionBody(body: string): string {
  return escapeLineStart(escapeMarkdownText(body.trim().replace(/\s*\n\s*/g, " ")));
}

/**
 * The Markdown form of a tree: its blocks, the footnote definitions, then the
 * note comments of `notes`. Annotations may be passed as they are: those in
 * state "ignored" are left out.
 */
export function manuscriptToMarkdown(tree: ManuscriptNode, notes: readonly ManuscriptNote[] = []): string {
  const ctx = newWriteContext();
  const body = writeBlocks(tree.content ?? [], ctx).trimEnd();
  const definitions = ctx.footnotes
    .map((footnote) => `[^${footnote.label}]: ${definitionBody(footnote.body)}`)
    .join("\n");
  const markdown = [body, definitions].filter((part) => part !== "").join("\n\n");
  return insertNoteComments(
    markdown,
    notes.filter((note) => note.state !== "ignored"),
  );
}
