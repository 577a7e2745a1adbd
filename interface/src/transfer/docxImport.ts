// Word documents (Office Open XML): paragraphs and headings with bold,
// italic and underline, tabs, hard breaks, page and section breaks, and
// footnotes, endnotes and comments as note references. The package is read
// with the archive defences of zip.ts; XML that declares a document type
// (the door to external entities and entity expansion) is refused unread.

import { t } from "@lingui/core/macro";
import type { ManuscriptMark, ManuscriptNode } from "../manuscript/types";
import { fallbackTitle, joinBlockText, blockPlainText, shortenTitle, type ImportedDocument } from "./textImport";
import { ArchiveError, openZip, ZIP_LIMITS, type ZipArchive, type ZipLimits } from "./zip";

export class DocxError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "DocxError";
  }
}

const unparsable = () => t`The DOCX XML could not be parsed.`;

function part(archive: ZipArchive, path: string): Document | null {
  const entry = archive.entries.find((candidate) => candidate.path === path);
  if (!entry) return null;
  const bytes = archive.read(entry);
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new DocxError(unparsable());
  }
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) throw new DocxError(t`The DOCX file declares XML entities, which Penwold does not read.`);
  const document = new DOMParser().parseFromString(text, "application/xml");
  if (document.getElementsByTagName("parsererror").length > 0) throw new DocxError(unparsable());
  return document;
}

const local = (element: Element) => element.localName;

/** An attribute by local name, whatever its prefix (w:val, val). */
function attribute(element: Element, name: string): string | null {
  for (const attr of Array.from(element.attributes)) if (attr.localName === name) return attr.value;
  return null;
}

function children(element: Element, name?: string): Element[] {
  return Array.from(element.children).filter((child) => name === undefined || local(child) === name);
}

function child(element: Element, name: string): Element | undefined {
  return children(element, name)[0];
}

function descendants(root: Document | Element, name: string): Element[] {
  return Array.from(root.getElementsByTagName("*")).filter((element) => local(element) === name);
}

function outlineLevel(pPr: Element | undefined): number | null {
  const outline = pPr && child(pPr, "outlineLvl");
  const value = outline ? Number.parseInt(attribute(outline, "val") ?? "", 10) : Number.NaN;
  return Number.isFinite(value) ? Math.min(6, Math.max(1, value + 1)) : null;
}

const HEADING_NAME = /(heading|titolo|titre|überschrift|encabezado)\s*([1-6])/;

/** Heading level by style id, from the style's id and name, else its outline level. */
export function headingStyles(styles: Document | null): Map<string, number> {
  const levels = new Map<string, number>();
  if (!styles) return levels;
  for (const style of descendants(styles, "style")) {
    const id = attribute(style, "styleId");
    if (attribute(style, "type") !== "paragraph" || !id) continue;
    const nameElement = child(style, "name");
    const label = `${id} ${nameElement ? (attribute(nameElement, "val") ?? "") : ""}`.toLowerCase();
    const named = HEADING_NAME.exec(label);
    const level = named ? Number(named[2]) : outlineLevel(child(style, "pPr"));
    if (level !== null) levels.set(id, level);
  }
  return levels;
}

function noteText(note: Element): string {
  let text = "";
  for (const element of Array.from(note.getElementsByTagName("*"))) {
    const name = local(element);
    if (name === "t") text += element.textContent ?? "";
    else if (name === "tab") text += "\t";
    else if (name === "br") text += "\n";
  }
  return text.replace(/[ \t]+\n/g, "\n").replace(/\n{3,}/g, "\n\n").trim();
}

type NoteKind = "footnote" | "endnote" | "comment";

function readNotes(document: Document | null, kind: NoteKind): Map<string, string> {
  const notes = new Map<string, string>();
  if (!document) return notes;
  for (const note of descendants(document, kind)) {
    const id = attribute(note, "id");
    if (!id || id === "-1" || id === "0") continue;
    const text = noteText(note);
    if (text === "") continue;
    const author = kind === "comment" ? attribute(note, "author") : null;
    notes.set(id, author ? `${author}: ${text}` : text);
  }
  return notes;
}

const REFERENCE_KINDS: Record<string, NoteKind> = {
  footnoteReference: "footnote",
  endnoteReference: "endnote",
  commentReference: "comment",
};

export function readDocx(bytes: Uint8Array, path: string, limits: ZipLimits = ZIP_LIMITS): ImportedDocument {
  const archive = openZip(bytes, limits);
  const document = part(archive, "word/document.xml");
  if (!document) throw new DocxError(t`This DOCX file does not contain a document body.`);
  const body = descendants(document, "body")[0];
  if (!body) throw new DocxError(t`This DOCX file does not contain readable paragraphs.`);
  const styles = headingStyles(part(archive, "word/styles.xml"));
  const notes: Record<NoteKind, Map<string, string>> = {
    footnote: readNotes(part(archive, "word/footnotes.xml"), "footnote"),
    endnote: readNotes(part(archive, "word/endnotes.xml"), "endnote"),
    comment: readNotes(part(archive, "word/comments.xml"), "comment"),
  };
  const labels = new Map<string, string>();
  const counters: Record<NoteKind, number> = { footnote: 0, endnote: 0, comment: 0 };
  const labelOf = (kind: NoteKind, id: string) => {
    const key = `${kind}-${id}`;
    let label = labels.get(key);
    if (label === undefined) {
      counters[kind] += 1;
      label = kind === "comment" ? `C${counters[kind]}` : String(counters[kind]);
      labels.set(key, label);
    }
    return label;
  };

  const blocks: ManuscriptNode[] = [];
  for (const paragraph of children(body, "p")) {
    const content: ManuscriptNode[] = [];
    let pageBreak = false;
    for (const run of children(paragraph, "r")) {
      const rPr = child(run, "rPr");
      const marks: ManuscriptMark[] = [];
      if (rPr && child(rPr, "b")) marks.push({ type: "bold" });
      if (rPr && child(rPr, "i")) marks.push({ type: "italic" });
      if (rPr && child(rPr, "u")) marks.push({ type: "underline" });
      const text = (value: string) => content.push(marks.length > 0 ? { type: "text", text: value, marks } : { type: "text", text: value });
      for (const element of children(run)) {
        const name = local(element);
        if (name === "t") {
          const value = element.textContent ?? "";
          if (value !== "") text(value);
        } else if (name === "tab") {
          text("\t");
        } else if (name === "br") {
          if (attribute(element, "type") === "page") pageBreak = true;
          else content.push({ type: "hardBreak" });
        } else if (name in REFERENCE_KINDS) {
          const kind = REFERENCE_KINDS[name]!;
          const id = attribute(element, "id");
          const note = id ? notes[kind].get(id) : undefined;
          if (id && note !== undefined) content.push({ type: "footnoteReference", attrs: { id: `docx-${kind}-${id}`, body: note, label: labelOf(kind, id) } });
        }
      }
    }
    const pPr = child(paragraph, "pPr");
    const block: ManuscriptNode = { type: "paragraph", content };
    if (blockPlainText(block).trim() !== "") {
      const styleElement = pPr && child(pPr, "pStyle");
      const styleId = styleElement ? attribute(styleElement, "val") : null;
      const level = pPr ? (outlineLevel(pPr) ?? (styleId ? styles.get(styleId) : undefined) ?? null) : null;
      blocks.push(level !== null ? { type: "heading", attrs: { level }, content } : block);
    }
    if (pageBreak) blocks.push({ type: "pageBreak", attrs: { kind: "page" } });
    if (pPr && child(pPr, "sectPr")) blocks.push({ type: "pageBreak", attrs: { kind: "section" } });
  }

  const first = blocks.find((block) => block.type !== "pageBreak" && block.type !== "horizontalRule" && blockPlainText(block).trim() !== "");
  const title = (first && shortenTitle(blockPlainText(first))) || fallbackTitle(path, /\.docx$/i);
  return {
    title,
    contentJson: { type: "doc", content: blocks.length > 0 ? blocks : [{ type: "paragraph" }] },
    contentText: joinBlockText(blocks),
  };
}

/** The writer's reason for a DOCX that could not be read. */
export function docxFailure(error: unknown): string {
  if (error instanceof DocxError || error instanceof ArchiveError) return error.message;
  return error instanceof Error && error.message ? error.message : "Unknown error";
}
