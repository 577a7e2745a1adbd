import MarkdownIt from "markdown-it";
import type { StateCore, StateInline, Token } from "markdown-it";
import markPlugin from "markdown-it-mark";
import insPlugin from "markdown-it-ins";
import { alignWrapperPlugin } from "./alignWrapper";
import { namesOnlyHtmlElements } from "./htmlElements";

const PAGE_BREAK_HTML = (kind: "page" | "section") =>
  `<div data-penwold-page-break="true" data-penwold-break-kind="${kind}"></div>\n`;

const BREAK_COMMENT = /^<!--\s*penwold-(page|section)-break\s*-->\s*$/;

/**
 * Keeps only bare autolinks that GFM knows: those with a scheme, those
 * starting with "www." and e-mail addresses, so that a name such as
 * "Booking.com" in prose stays text.
 */
function restrictFuzzyLinks(md: MarkdownIt): void {
  const linkify = md.linkify;
  const match = linkify.match.bind(linkify);
  const matchAtStart = linkify.matchAtStart.bind(linkify);
  const pretest = linkify.pretest.bind(linkify);
  // Text without a scheme, "www." or "@" holds no link that is kept; most prose is spared the full search.
  linkify.pretest = (text: string) => /:\/\/|www\.|@/i.test(text) && pretest(text);
  linkify.match = (text: string) => {
    const links = match(text);
    if (!links) return links;
    return links
      .filter((link) => (link.schema !== "" && link.schema !== "//") || /^www\./i.test(link.raw))
      .map(withoutClosingDelimiters);
  };
  linkify.matchAtStart = (text: string) => {
    const link = matchAtStart(text);
    return link && withoutClosingDelimiters(link);
  };
}

/** A run at the end of a link that closes a strike ("~"), a highlight ("==") or an underline ("++"). */
const CLOSING_DELIMITERS = /(?:~+|={2,}|\+{2,})$/;

/**
 * A bare link without the delimiters at its end: "==see https://example.org=="
 * links "https://example.org", and the "==" closes the highlight. As GFM does
 * for "~", such a run is never the end of an autolink.
 */
function withoutClosingDelimiters<T extends { raw: string; text: string; url: string; lastIndex: number }>(link: T): T {
  const run = CLOSING_DELIMITERS.exec(link.raw);
  if (!run) return link;
  const cut = run[0].length;
  if (cut >= link.raw.length || !link.url.endsWith(run[0]) || !link.text.endsWith(run[0])) return link;
  return {
    ...link,
    raw: link.raw.slice(0, -cut),
    text: link.text.slice(0, -cut),
    url: link.url.slice(0, -cut),
    lastIndex: link.lastIndex - cut,
  };
}

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const isSchemeChar = (c: string) => /[A-Za-z0-9+.-]/.test(c);

/**
 * Bare links with a scheme, read before emphasis as markdown-it does, but
 * matched on the text with its backslash escapes removed: the writer escapes
 * "~", "_", "*" and the like in plain text, and "https://example.org/\~user"
 * is a link to "https://example.org/~user" with that text. Stars at the end
 * stay out of the link (they may close an emphasis) unless they are escaped.
 */
function schemeLinks(state: StateInline, silent: boolean): boolean {
  // Inside a link's text (markdown-it counts the depth; its types leave it out) no bare link is read.
  if (!state.md.options.linkify || (state as StateInline & { linkLevel: number }).linkLevel > 0) return false;
  const src = state.src;
  const pos = state.pos;
  const max = state.posMax;
  if (pos + 3 > max || src.slice(pos, pos + 3) !== "://") return false;
  const protoMin = pos - Math.min(10, state.pending.length, pos);
  let protoStart = pos;
  while (protoStart > protoMin && isSchemeChar(src[protoStart - 1]!)) protoStart -= 1;
  if (protoStart === pos || !/[A-Za-z]/.test(src[protoStart]!)) return false;
  const protoLength = pos - protoStart;

  // The text up to the next white space (no link crosses it), unescaped, with
  // the source offset where each of its characters ends.
  let plain = "";
  const ends: number[] = [];
  const escaped: boolean[] = [];
  for (let at = protoStart; at < max && !/\s/.test(src[at]!); ) {
    const isEscape = src[at] === "\\" && at + 1 < max && ASCII_PUNCTUATION.test(src[at + 1]!);
    plain += isEscape ? src[at + 1] : src[at];
    at += isEscape ? 2 : 1;
    ends.push(at);
    escaped.push(isEscape);
  }
  const link = state.md.linkify.matchAtStart(plain);
  if (!link) return false;
  let end = link.url.length;
  if (end <= protoLength || end > plain.length || plain.slice(0, end) !== link.url) return false;
  while (end > 0 && plain[end - 1] === "*" && !escaped[end - 1]) end -= 1;
  if (end <= protoLength) return false;
  const url = plain.slice(0, end);
  const href = state.md.normalizeLink(url);
  if (!state.md.validateLink(href)) return false;

  if (!silent) {
    state.pending = state.pending.slice(0, -protoLength);
    const open = state.push("link_open", "a", 1);
    open.attrs = [["href", href]];
    open.markup = "linkify";
    open.info = "auto";
    state.push("text", "", 0).content = state.md.normalizeLinkText(url);
    const close = state.push("link_close", "a", -1);
    close.markup = "linkify";
    close.info = "auto";
  }
  state.pos = ends[end - 1]!;
  return true;
}

/**
 * Escaped characters joined to the text around them before the bare links
 * without a scheme ("www.", e-mail addresses) are found, so that an escape
 * inside one does not cut it.
 */
function joinEscapesBeforeLinks(state: StateCore): void {
  for (const block of state.tokens) {
    if (block.type !== "inline" || !block.children) continue;
    const joined: Token[] = [];
    for (const token of block.children) {
      if (token.type === "text_special") token.type = "text";
      const last = joined[joined.length - 1];
      if (token.type === "text" && last?.type === "text") last.content += token.content;
      else joined.push(token);
    }
    block.children = joined;
  }
}

/**
 * Whether the parser keeps a link to `href` as a link: markdown-it refuses
 * "javascript:", "vbscript:", "file:" and most "data:" targets, and "[t](x)"
 * with such a target stays literal text.
 */
export function readsAsLink(href: string): boolean {
  const md = manuscriptMarkdownIt();
  return md.validateLink(md.normalizeLink(href.trim()));
}

/** The class name of a code block's `code` element: "language-" and the info string's first word, or "". */
export function codeClassName(info: string): string {
  const language = info.trim().split(/\s+/)[0] ?? "";
  return language === "" ? "" : `language-${language}`;
}

function codeHtml(md: MarkdownIt, content: string, info: string): string {
  const text = content.endsWith("\n") ? content.slice(0, -1) : content;
  const escape = md.utils.escapeHtml;
  const className = codeClassName(info);
  return `<pre><code${className === "" ? "" : ` class="${escape(className)}"`}>${escape(text)}</code></pre>\n`;
}

/** The kind of break an HTML block stands for, or null when it is other HTML. */
export function pageBreakComment(content: string): "page" | "section" | null {
  const match = BREAK_COMMENT.exec(content);
  return match ? (match[1] === "section" ? "section" : "page") : null;
}

/**
 * The Markdown parser of the manuscript: CommonMark with GFM strikethrough
 * and autolinks, "==highlight==", "++underline++" and the alignment wrapper,
 * rendering HTML in the forms the schema reads.
 */
export function createManuscriptMarkdownIt(): MarkdownIt {
  const md = new MarkdownIt("commonmark", { html: true, linkify: true });
  md.enable(["strikethrough", "linkify"]);
  md.use(markPlugin).use(insPlugin).use(alignWrapperPlugin);
  restrictFuzzyLinks(md);
  md.inline.ruler.at("linkify", schemeLinks);
  md.core.ruler.before("linkify", "join_escapes", joinEscapesBeforeLinks);

  const rules = md.renderer.rules;
  rules.ins_open = () => "<u>";
  rules.ins_close = () => "</u>";
  rules.fence = (tokens, idx) => codeHtml(md, tokens[idx]!.content, tokens[idx]!.info);
  rules.code_block = (tokens, idx) => codeHtml(md, tokens[idx]!.content, "");
  rules.html_block = (tokens, idx) => {
    const content = tokens[idx]!.content;
    const pageBreak = pageBreakComment(content);
    if (pageBreak) {
      // A list item opens with a paragraph, so a break standing first keeps an empty one before it.
      const opensItem = tokens[idx - 1]?.type === "list_item_open";
      return (opensItem ? "<p></p>" : "") + PAGE_BREAK_HTML(pageBreak);
    }
    if (namesOnlyHtmlElements(content)) return content;
    return `<p>${md.utils.escapeHtml(content.trim())}</p>\n`;
  };
  rules.html_inline = (tokens, idx) => {
    const content = tokens[idx]!.content;
    return namesOnlyHtmlElements(content) ? content : md.utils.escapeHtml(content);
  };
  return md;
}

/**
 * Stand-ins for spaces and tabs in the rendered HTML. The schema's HTML reader
 * collapses runs of white space, as browsers do, which would lose the second
 * space after a full stop or the padding of code; the reader puts them back.
 */
export const SPACE_STAND_IN = "\uE000";
export const TAB_STAND_IN = "\uE001";

export function protectSpaces(text: string): string {
  // Single spaces inside the text survive as they are; only runs, tabs and spaces at the edges collapse.
  if (!text.includes("  ") && !text.includes("\t") && !text.startsWith(" ") && !text.endsWith(" ")) return text;
  const spaces = text.replaceAll(" ", SPACE_STAND_IN);
  return spaces.includes("\t") ? spaces.replaceAll("\t", TAB_STAND_IN) : spaces;
}

/**
 * The same protection where only the spaces that could collapse are stood in
 * for: after the reader puts the characters back, the text is the same as
 * with `protectSpaces`, since a single space between two other characters of
 * one text survives the HTML reader as it is.
 */
export function protectEdgeSpaces(text: string): string {
  if (text.includes("  ") || text.includes("\t")) return protectSpaces(text);
  const last = text.length - 1;
  const starts = text.charCodeAt(0) === 32;
  const ends = text.charCodeAt(last) === 32;
  if (!starts && !ends) return text;
  if (last === 0) return SPACE_STAND_IN;
  return (starts ? SPACE_STAND_IN : "") + text.slice(starts ? 1 : 0, ends ? last : last + 1) + (ends ? SPACE_STAND_IN : "");
}

/** Renders text and code spans with stand-ins for their spaces and tabs. */
export function renderWithStandIns(md: MarkdownIt, markdown: string): string {
  const rules = md.renderer.rules;
  const text = rules.text;
  const code = rules.code_inline;
  const escape = md.utils.escapeHtml;
  rules.text = (tokens, idx) => protectSpaces(escape(tokens[idx]!.content));
  rules.code_inline = (tokens, idx) => `<code>${protectSpaces(escape(tokens[idx]!.content))}</code>`;
  try {
    return md.render(markdown);
  } finally {
    rules.text = text;
    rules.code_inline = code;
  }
}

let shared: MarkdownIt | null = null;

export function manuscriptMarkdownIt(): MarkdownIt {
  shared ??= createManuscriptMarkdownIt();
  return shared;
}
