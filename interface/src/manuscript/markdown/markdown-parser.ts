import MarkdownIt from "markdown-it";
import markPlugin from "markdown-it-mark";
import insPlugin from "markdown-it-ins";
import { alignWrapperPlugin } from "./align-wrapper";
import { namesOnlyHtmlElements } from "./html-elements";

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
  linkify.match = (text: string) => {
    const links = match(text);
    if (!links) return links;
    return links.filter((link) => link.schema !== "" || /^www\./i.test(link.raw));
  };
}

function codeHtml(md: MarkdownIt, content: string, info: string): string {
  const language = info.trim().split(/\s+/)[0] ?? "";
  const text = content.endsWith("\n") ? content.slice(0, -1) : content;
  const escape = md.utils.escapeHtml;
  const className = language === "" ? "" : ` class="language-${escape(language)}"`;
  return `<pre><code${className}>${escape(text)}</code></pre>\n`;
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

  const rules = md.renderer.rules;
  rules.ins_open = () => "<u>";
  rules.ins_close = () => "</u>";
  rules.fence = (tokens, idx) => codeHtml(md, tokens[idx]!.content, tokens[idx]!.info);
  rules.code_block = (tokens, idx) => codeHtml(md, tokens[idx]!.content, "");
  rules.html_block = (tokens, idx) => {
    const content = tokens[idx]!.content;
    const pageBreak = BREAK_COMMENT.exec(content);
    if (pageBreak) return PAGE_BREAK_HTML(pageBreak[1] === "section" ? "section" : "page");
    if (namesOnlyHtmlElements(content)) return content;
    return `<p>${md.utils.escapeHtml(content.trim())}</p>\n`;
  };
  rules.html_inline = (tokens, idx) => {
    const content = tokens[idx]!.content;
    return namesOnlyHtmlElements(content) ? content : md.utils.escapeHtml(content);
  };
  return md;
}

let shared: MarkdownIt | null = null;

export function manuscriptMarkdownIt(): MarkdownIt {
  shared ??= createManuscriptMarkdownIt();
  return shared;
}
