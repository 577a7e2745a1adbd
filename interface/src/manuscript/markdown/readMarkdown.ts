import { DOMParser as SchemaDomParser } from "@tiptap/pm/model";
import { manuscriptSchema } from "../schema/schema";
import { manuscriptPlainText } from "../text/plainText";
import { stripNoteComments } from "../notes/noteComments";
import { REPAIRED_HEADING_LEVEL, isHeadingLevel } from "../tree/headingLevel";
import type { ManuscriptNode, ReadManuscript } from "../types";
import { unescapeMarkdownText } from "./escape";
import {
  SPACE_STAND_IN,
  TAB_STAND_IN,
  codeClassName,
  manuscriptMarkdownIt,
  pageBreakComment,
  protectEdgeSpaces,
  renderWithStandIns,
} from "./markdownParser";
import { tokensToDom } from "./tokenDom";
import { splitAtCodeBlocks } from "./codeBlocks";

/** The text of the paragraph that stands for a page break while the Markdown is parsed. */
export const PAGE_BREAK_MARKER = "PENWOLD_PAGE_BREAK_MARKER";

const BREAK_LINE = /^<!--\s*penwold-(page|section)-break\s*-->\s*$/gm;
const DEFINITION_LINE = /^\[\^([^\]\n]+)\]:[ \t]*(.+)$/gm;
const FOOTNOTE_MARKER = /\[\^([^\]\n]+)\]/g;

export interface ReadOptions {
  /** The DOM document used to read HTML; the page's own by default. */
  document?: Document;
}

function markPageBreaks(markdown: string): string {
  return markdown.replace(BREAK_LINE, (_line, kind: string) => `\n${PAGE_BREAK_MARKER}:${kind === "section" ? "section" : "page"}\n`);
}

function takeDefinitions(markdown: string, definitions: Map<string, string>): string {
  return markdown.replace(DEFINITION_LINE, (_line, label: string, text: string) => {
    // The writer escapes the note text like any other text; the escapes are not part of the note.
    definitions.set(label.trim(), unescapeMarkdownText(text.trim()));
    return "";
  });
}

/** Whether the reader's whole-text passes could change anything, so that code must be told apart first. */
const PASSES_APPLY = /penwold-|\[\^|\n\n\n/;
const LEADING_BLANK_LINES = /^(?:[ \t]*\n)+/;
const TRAILING_BLANK_LINES = /(?:\n[ \t]*)+$/;

/**
 * The reader's steps on the Markdown text before it is parsed: note comments
 * stripped, page-break lines marked, footnote definitions taken out, runs of
 * blank lines reduced to one, and the text trimmed. None of them runs inside
 * a fenced or indented code block, whose lines are its text.
 */
function prepareText(markdown: string, definitions: Map<string, string>): string {
  const segments = PASSES_APPLY.test(markdown) ? splitAtCodeBlocks(markdown) : [{ text: markdown, code: false }];
  const last = segments.length - 1;
  return segments
    .map((segment, index) => {
      if (segment.code) return segment.text;
      let text = takeDefinitions(markPageBreaks(stripNoteComments(segment.text)), definitions).replace(/\n{3,}/g, "\n\n");
      // Trimmed down to the first and last line with text; their indentation stays (four spaces open code).
      if (index === 0) text = text.replace(LEADING_BLANK_LINES, "");
      if (index === last) text = text.replace(TRAILING_BLANK_LINES, "");
      return text;
    })
    .join("\n");
}

const parsers = new WeakMap<object, SchemaDomParser>();

/**
 * The rendered HTML as an inert DOM: nothing in it loads or runs. The DOM's
 * own HTML parser serves where there is one (a new document per read is much
 * faster than filling a large element in jsdom); a template element otherwise.
 */
export function inertHtml(html: string, doc: Document): Node {
  const Parser = (doc.defaultView as (Window & typeof globalThis) | null)?.DOMParser ?? globalThis.DOMParser;
  if (typeof Parser === "function") return new Parser().parseFromString(html, "text/html").body;
  const template = doc.createElement("template");
  template.innerHTML = html;
  return template.content;
}

function schemaParser(): SchemaDomParser {
  const schema = manuscriptSchema();
  let parser = parsers.get(schema);
  if (!parser) {
    parser = SchemaDomParser.fromSchema(schema);
    parsers.set(schema, parser);
  }
  return parser;
}

function htmlToTree(html: string, doc: Document): ManuscriptNode {
  return schemaParser().parse(inertHtml(html, doc)).toJSON() as ManuscriptNode;
}

export interface ParseOptions {
  /** Render the HTML and parse it with the DOM even where the tokens could be read directly. */
  throughHtml?: boolean;
}

/**
 * The parsed tree of prepared Markdown: from markdown-it's tokens directly
 * where they allow it, else through the rendered HTML and the DOM. Both give
 * the same tree (the codec tests read every case both ways).
 */
function markdownToTree(text: string, standIns: boolean, doc: Document, options: ParseOptions): ManuscriptNode {
  const md = manuscriptMarkdownIt();
  if (!options.throughHtml) {
    const dom = tokensToDom(md, md.parse(text, {}), {
      ...(standIns ? { protect: protectEdgeSpaces } : {}),
      pageBreak: pageBreakComment,
      codeClass: codeClassName,
    });
    // The light DOM offers what the schema's parse rules read of an element.
    if (dom) return schemaParser().parse(dom as unknown as Node).toJSON() as ManuscriptNode;
  }
  return htmlToTree(standIns ? renderWithStandIns(md, text) : md.render(text), doc);
}

const STAND_IN = new RegExp(`[${SPACE_STAND_IN}${TAB_STAND_IN}]`);

function restoreSpaces(text: string): string {
  if (!STAND_IN.test(text)) return text;
  return text.replaceAll(SPACE_STAND_IN, " ").replaceAll(TAB_STAND_IN, "\t");
}

function hasCodeMark(node: ManuscriptNode): boolean {
  return (node.marks ?? []).some((mark) => mark.type === "code");
}

/** A text node split around the footnote markers that have a definition; null when it has none. */
function splitAtMarkers(node: ManuscriptNode, definitions: Map<string, string>): ManuscriptNode[] | null {
  const text = node.text!;
  if (!text.includes("[^") || hasCodeMark(node)) return null;
  const pieces: ManuscriptNode[] = [];
  let last = 0;
  for (const match of text.matchAll(FOOTNOTE_MARKER)) {
    const label = match[1]!.trim();
    const body = definitions.get(label);
    if (body === undefined) continue;
    if (match.index > last) pieces.push({ ...node, text: text.slice(last, match.index) });
    pieces.push({ type: "footnoteReference", attrs: { id: `markdown-${label}`, body, label: "" } });
    last = match.index + match[0].length;
  }
  if (last === 0) return null;
  if (last < text.length) pieces.push({ ...node, text: text.slice(last) });
  return pieces;
}

function pageBreakKind(node: ManuscriptNode): "page" | "section" | null {
  if (node.type !== "paragraph" || node.content?.length !== 1) return null;
  const only = node.content[0]!;
  if (only.type !== "text" || !only.text?.startsWith(`${PAGE_BREAK_MARKER}:`)) return null;
  return only.text.endsWith(":section") ? "section" : "page";
}

interface Finish {
  definitions: Map<string, string>;
  standIns: boolean;
}

/**
 * The reader's last steps over the freshly parsed tree, in place: spaces put
 * back, footnote markers with a definition replaced by references (never in
 * code), heading levels kept to 1 to 6, and break-marker paragraphs turned
 * into breaks at any depth.
 */
function finishTree(node: ManuscriptNode, finish: Finish): void {
  if (node.type === "heading" && !isHeadingLevel(node.attrs?.level)) {
    node.attrs = { ...node.attrs, level: REPAIRED_HEADING_LEVEL };
  }
  const content = node.content;
  if (!content) return;
  const inCode = node.type === "codeBlock";
  let replaced: ManuscriptNode[] | null = null;
  for (let index = 0; index < content.length; index++) {
    const child = content[index]!;
    if (child.text !== undefined) {
      if (finish.standIns) child.text = restoreSpaces(child.text);
      const pieces = inCode || finish.definitions.size === 0 ? null : splitAtMarkers(child, finish.definitions);
      if (pieces) {
        replaced ??= content.slice(0, index);
        replaced.push(...pieces);
        continue;
      }
    } else {
      const kind = pageBreakKind(child);
      if (kind) {
        content[index] = { type: "pageBreak", attrs: { kind } };
      } else {
        finishTree(child, finish);
      }
    }
    replaced?.push(content[index]!);
  }
  if (replaced) node.content = replaced;
  // A list item opens with a paragraph; a break standing first keeps an empty one before it.
  if (node.type === "listItem" && node.content![0]?.type === "pageBreak") {
    node.content!.unshift({ type: "paragraph", attrs: { textAlign: null } });
  }
}

/** Reads the Markdown form back into a tree, with the tree's plain text. */
export function markdownToManuscript(markdown: string, options: ReadOptions & ParseOptions = {}): ReadManuscript {
  const doc = options.document ?? globalThis.document;
  if (!doc) throw new Error("Reading Markdown needs a DOM document");
  const definitions = new Map<string, string>();
  const text = prepareText(markdown.replace(/\r\n?/g, "\n"), definitions);
  // Text that holds the stand-ins itself is read without them; its runs of white space collapse.
  const standIns = !text.includes(SPACE_STAND_IN) && !text.includes(TAB_STAND_IN);
  const tree = markdownToTree(text, standIns, doc, options);
  finishTree(tree, { definitions, standIns });
  return { tree, contentText: manuscriptPlainText(tree) };
}
