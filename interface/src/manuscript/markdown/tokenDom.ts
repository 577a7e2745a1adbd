import type MarkdownIt from "markdown-it";
import type Token from "markdown-it/lib/token.mjs";

/**
 * The reader's fast path: the DOM that the browser would build from
 * markdown-it's HTML, built straight from the tokens as light objects, for
 * ProseMirror's schema parser to walk. It saves rendering the HTML, parsing
 * it and the DOM calls of the walk; the walk itself (wrapping, white space,
 * marks, attributes) stays ProseMirror's.
 *
 * It follows the renderer of `markdown-parser.ts` token by token, newlines
 * included. Where the HTML parser would do more than nest the tags as they
 * come (raw HTML other than the writer's own mark tags and breaks, tags left
 * open or closed out of order, a link inside a link) it gives up and the
 * reader renders and parses the HTML instead.
 */

/** Thrown where the tokens hold something only the real HTML parser reads right. */
class Unsupported extends Error {}

const ASCII_WHITESPACE = /[\t\n\f\r ]+/;

function normalizeNewlines(value: string): string {
  // The HTML parser reads CR and CRLF as LF, in text and attribute values alike.
  return value.includes("\r") ? value.replace(/\r\n?/g, "\n") : value;
}

interface LightStyle {
  readonly length: number;
  readonly textAlign: string;
  readonly whiteSpace: string;
  getPropertyValue(name: string): string;
}

const NO_STYLE: LightStyle = { length: 0, textAlign: "", whiteSpace: "", getPropertyValue: () => "" };
const ALIGN_STYLE = /^text-align: (left|center|right|justify)$/;

function styleOf(value: string): LightStyle {
  // The only style the renderer writes is the alignment wrapper's.
  const match = ALIGN_STYLE.exec(value);
  if (!match) throw new Unsupported();
  const align = match[1]!;
  return { length: 1, textAlign: align, whiteSpace: "", getPropertyValue: (name) => (name === "text-align" ? align : "") };
}

const SELECTOR = /^([a-z][a-z0-9]*)(?:\[([a-z][a-z0-9-]*)\])?$/;
const selectors = new Map<string, readonly [string, string | undefined]>();

function parseSelector(selector: string): readonly [string, string | undefined] {
  let parsed = selectors.get(selector);
  if (!parsed) {
    const match = SELECTOR.exec(selector);
    // The schema's rules are "tag" or "tag[attribute]"; any other selector is for the real DOM.
    if (!match) throw new Unsupported();
    parsed = [match[1]!.toUpperCase(), match[2]];
    selectors.set(selector, parsed);
  }
  return parsed;
}

const upperCases = new Map<string, string>();

function upperCase(tag: string): string {
  let upper = upperCases.get(tag);
  if (upper === undefined) {
    upper = tag.toUpperCase();
    upperCases.set(tag, upper);
  }
  return upper;
}

abstract class LightNode {
  parentNode: LightElement | null = null;
  previousSibling: LightNode | null = null;
  nextSibling: LightNode | null = null;
  abstract readonly nodeType: number;
  abstract readonly nodeName: string;
}

class LightText extends LightNode {
  readonly nodeType = 3;
  readonly nodeName = "#text";
  constructor(public nodeValue: string) {
    super();
  }
}

const lightDocument = { createTextNode: (value: string) => new LightText(value) };

class LightElement extends LightNode {
  readonly nodeType = 1;
  readonly nodeName: string;
  readonly tagName: string;
  readonly ownerDocument = lightDocument;
  style: LightStyle = NO_STYLE;
  firstChild: LightNode | null = null;
  lastChild: LightNode | null = null;
  private attributes: Map<string, string> | null = null;

  constructor(tag: string) {
    super();
    this.nodeName = this.tagName = upperCase(tag);
  }

  setAttribute(name: string, value: string | number): void {
    const normalized = normalizeNewlines(String(value));
    (this.attributes ??= new Map()).set(name.toLowerCase(), normalized);
    if (name.toLowerCase() === "style") this.style = styleOf(normalized);
  }

  getAttribute(name: string): string | null {
    return this.attributes?.get(name.toLowerCase()) ?? null;
  }

  hasAttribute(name: string): boolean {
    return this.attributes?.has(name.toLowerCase()) ?? false;
  }

  get classList(): string[] {
    return (this.getAttribute("class") ?? "").split(ASCII_WHITESPACE).filter((name) => name !== "");
  }

  get firstElementChild(): LightElement | null {
    for (let child = this.firstChild; child; child = child.nextSibling) if (child instanceof LightElement) return child;
    return null;
  }

  get childNodes(): LightNode[] {
    const nodes: LightNode[] = [];
    for (let child = this.firstChild; child; child = child.nextSibling) nodes.push(child);
    return nodes;
  }

  matches(selector: string): boolean {
    const [tag, attribute] = parseSelector(selector);
    return this.tagName === tag && (attribute === undefined || this.hasAttribute(attribute));
  }

  querySelector(selector: string): LightElement | null {
    for (let child = this.firstChild; child; child = child.nextSibling) {
      if (!(child instanceof LightElement)) continue;
      if (child.matches(selector)) return child;
      const inner = child.querySelector(selector);
      if (inner) return inner;
    }
    return null;
  }

  appendChild(child: LightNode): LightNode {
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    child.previousSibling = this.lastChild;
    child.nextSibling = null;
    if (this.lastChild) this.lastChild.nextSibling = child;
    else this.firstChild = child;
    this.lastChild = child;
    return child;
  }

  removeChild(child: LightNode): LightNode {
    if (child.previousSibling) child.previousSibling.nextSibling = child.nextSibling;
    else this.firstChild = child.nextSibling;
    if (child.nextSibling) child.nextSibling.previousSibling = child.previousSibling;
    else this.lastChild = child.previousSibling;
    child.parentNode = child.previousSibling = child.nextSibling = null;
    return child;
  }
}

/** Builds the tree as the HTML parser does from well-nested tags: adjacent text joins into one node. */
class Builder {
  readonly root = new LightElement("body");
  private top: LightElement = this.root;
  private links = 0;

  text(value: string): void {
    if (value === "") return;
    const last = this.top.lastChild;
    if (last instanceof LightText) last.nodeValue += normalizeNewlines(value);
    else this.top.appendChild(new LightText(normalizeNewlines(value)));
  }

  open(tag: string, attrs: readonly (readonly [string, string])[] | null = null): void {
    const element = new LightElement(tag);
    if (attrs) for (const [name, value] of attrs) element.setAttribute(name, value);
    if (element.tagName === "A" && this.links++ > 0) throw new Unsupported();
    this.top.appendChild(element);
    this.top = element;
  }

  close(tag: string): void {
    if (this.top === this.root || this.top.tagName !== upperCase(tag)) throw new Unsupported();
    if (this.top.tagName === "A") this.links -= 1;
    this.top = this.top.parentNode!;
  }

  leaf(tag: string): void {
    this.open(tag);
    this.close(tag);
  }

  finish(): LightElement {
    if (this.top !== this.root) throw new Unsupported();
    return this.root;
  }
}

/** The raw inline HTML the writer itself produces, read as the tags it names. */
const WRITER_INLINE_HTML = /^<(\/?)(strong|em|s|mark|u|sub|sup|code)>$|^<br\s*\/?>$/;

export interface TokenDomOptions {
  /** Text and code spans with the space stand-ins (see `protectSpaces`). */
  protect?: (text: string) => string;
  /** Whether an HTML block is a page-break comment, and which. */
  pageBreak(content: string): "page" | "section" | null;
  /** The code block's class name for an info string, as the renderer writes it ("" for none). */
  codeClass(info: string): string;
}

const OWN_BLOCK_TYPES = new Set(["inline", "code_block", "fence", "html_block", "penwold_align_open", "penwold_align_close"]);

function renderToken(builder: Builder, tokens: Token[], index: number): void {
  const token = tokens[index]!;
  if (token.hidden) return;
  if (token.block && token.nesting !== -1 && index > 0 && tokens[index - 1]!.hidden) builder.text("\n");
  if (token.nesting === 1) builder.open(token.tag, token.attrs);
  else if (token.nesting === -1) builder.close(token.tag);
  else {
    builder.open(token.tag, token.attrs);
    builder.close(token.tag);
  }
  if (!token.block) return;
  let newline = true;
  if (token.nesting === 1 && index + 1 < tokens.length) {
    const next = tokens[index + 1]!;
    if (next.type === "inline" || next.hidden) newline = false;
    else if (next.nesting === -1 && next.tag === token.tag) newline = false;
  }
  if (newline) builder.text("\n");
}

function codeBlock(builder: Builder, options: TokenDomOptions, content: string, info: string): void {
  const className = options.codeClass(info);
  builder.open("pre");
  builder.open("code", className === "" ? null : [["class", className]]);
  builder.text(content.endsWith("\n") ? content.slice(0, -1) : content);
  builder.close("code");
  builder.close("pre");
  builder.text("\n");
}

function inline(builder: Builder, md: MarkdownIt, children: Token[], options: TokenDomOptions): void {
  const rules = md.renderer.rules;
  const protect = options.protect ?? ((text: string) => text);
  for (let index = 0; index < children.length; index++) {
    const token = children[index]!;
    switch (token.type) {
      case "text":
        builder.text(protect(token.content));
        break;
      case "code_inline":
        builder.open("code");
        builder.text(protect(token.content));
        builder.close("code");
        break;
      case "softbreak":
        builder.text("\n");
        break;
      case "hardbreak":
        builder.leaf("br");
        builder.text("\n");
        break;
      case "image":
        // No rule of the schema reads an image, and it has no content to give up.
        builder.leaf("img");
        break;
      case "ins_open":
        builder.open("u");
        break;
      case "ins_close":
        builder.close("u");
        break;
      case "html_inline": {
        const match = WRITER_INLINE_HTML.exec(token.content);
        if (!match) throw new Unsupported();
        if (match[2] === undefined) builder.leaf("br");
        else if (match[1] === "/") builder.close(match[2]);
        else builder.open(match[2]);
        break;
      }
      default:
        if (rules[token.type] !== undefined) throw new Unsupported();
        renderToken(builder, children, index);
    }
  }
}

/**
 * The DOM of the rendered tokens as light objects, or null where the
 * rendered HTML has to go through the real HTML parser.
 */
export function tokensToDom(md: MarkdownIt, tokens: Token[], options: TokenDomOptions): LightElement | null {
  const builder = new Builder();
  const rules = md.renderer.rules;
  try {
    for (let index = 0; index < tokens.length; index++) {
      const token = tokens[index]!;
      switch (token.type) {
        case "inline":
          // Raw HTML tags left open here fail at the block's closing tag (the HTML parser would carry them on).
          inline(builder, md, token.children ?? [], options);
          break;
        case "code_block":
          codeBlock(builder, options, token.content, "");
          break;
        case "fence":
          codeBlock(builder, options, token.content, token.info);
          break;
        case "html_block": {
          const kind = options.pageBreak(token.content);
          if (!kind) throw new Unsupported();
          if (tokens[index - 1]?.type === "list_item_open") builder.leaf("p");
          builder.open("div", [
            ["data-penwold-page-break", "true"],
            ["data-penwold-break-kind", kind],
          ]);
          builder.close("div");
          builder.text("\n");
          break;
        }
        case "penwold_align_open":
        case "penwold_align_close":
          break;
        default:
          if (rules[token.type] !== undefined && !OWN_BLOCK_TYPES.has(token.type)) throw new Unsupported();
          renderToken(builder, tokens, index);
      }
    }
    return builder.finish();
  } catch (error) {
    if (error instanceof Unsupported) return null;
    throw error;
  }
}
