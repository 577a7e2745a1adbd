// The rules of the export dialogs that do not depend on the screen: the PDF
// presets and the writer's style over them, the scope and the addresses,
// the publishing details, ISBN check digits and the cover checks.

export type ExportFormat = "pdf" | "epub" | "docx" | "markdown" | "html" | "archive";
export type Scope = "project" | "selection";
export type PageSize = "a4" | "letter" | "digest";
export type PageNumbers = "none" | "footer-center" | "footer-outer";
export type Align = "left" | "center" | "right" | "justify";

export interface HeadingStyle {
  fontSize: string;
  lineHeight: string;
  fontWeight: "normal" | "bold";
  fontStyle: "normal" | "italic";
  textAlign: Align;
  textTransform: "none" | "uppercase";
  marginTop: string;
  marginBottom: string;
  pageBreakBefore: boolean;
  pageBreakAfter: boolean;
}

export type HeadingLevel = "h1" | "h2" | "h3" | "h4" | "h5" | "h6";
export const HEADING_LEVELS: readonly HeadingLevel[] = ["h1", "h2", "h3", "h4", "h5", "h6"];

export interface PdfStyle {
  typography: { fontFamily: string; fontSize: string; lineHeight: string; textAlign: Align; hyphenation: boolean };
  paragraph: { firstLineIndent: string; marginTop: string; marginBottom: string; firstAfterHeadingIndent: boolean };
  headings: Record<HeadingLevel, HeadingStyle>;
}

/** What an override may hold: any of the groups, each partly. */
export interface PdfStyleOverride {
  typography?: Partial<PdfStyle["typography"]>;
  paragraph?: Partial<PdfStyle["paragraph"]>;
  headings?: Partial<Record<HeadingLevel, Partial<HeadingStyle>>>;
}

export type PresetId = "manuscript" | "reading-copy" | "paperback-draft";

const FAMILY = 'Georgia, "Times New Roman", Times, serif';

type Row = [string, string, HeadingStyle["fontWeight"], HeadingStyle["fontStyle"], Align, HeadingStyle["textTransform"], string, string, boolean];
function headings(rows: Row[]): Record<HeadingLevel, HeadingStyle> {
  const out = {} as Record<HeadingLevel, HeadingStyle>;
  rows.forEach(([fontSize, lineHeight, fontWeight, fontStyle, textAlign, textTransform, marginTop, marginBottom, pageBreakBefore], index) => {
    out[HEADING_LEVELS[index]!] = { fontSize, lineHeight, fontWeight, fontStyle, textAlign, textTransform, marginTop, marginBottom, pageBreakBefore, pageBreakAfter: false };
  });
  return out;
}

export interface Preset {
  id: PresetId;
  style: PdfStyle;
}

export const PRESETS: readonly Preset[] = [
  {
    id: "manuscript",
    style: {
      typography: { fontFamily: FAMILY, fontSize: "12pt", lineHeight: "22pt", textAlign: "left", hyphenation: false },
      paragraph: { firstLineIndent: "0pt", marginTop: "0pt", marginBottom: "12pt", firstAfterHeadingIndent: false },
      headings: headings([
        ["18pt", "24pt", "normal", "normal", "center", "none", "30pt", "48pt", false],
        ["14pt", "20pt", "normal", "normal", "left", "none", "36pt", "24pt", true],
        ["12.5pt", "18pt", "bold", "normal", "left", "none", "18pt", "10pt", false],
        ["12pt", "17pt", "bold", "normal", "left", "none", "14pt", "8pt", false],
        ["11pt", "16pt", "bold", "italic", "left", "none", "12pt", "6pt", false],
        ["10pt", "15pt", "normal", "italic", "left", "uppercase", "10pt", "6pt", false],
      ]),
    },
  },
  {
    id: "reading-copy",
    style: {
      typography: { fontFamily: FAMILY, fontSize: "12.5pt", lineHeight: "20pt", textAlign: "justify", hyphenation: true },
      paragraph: { firstLineIndent: "1.35em", marginTop: "0pt", marginBottom: "0pt", firstAfterHeadingIndent: false },
      headings: headings([
        ["18pt", "24pt", "normal", "normal", "center", "none", "36pt", "60pt", false],
        ["15pt", "20pt", "normal", "normal", "center", "none", "42pt", "46pt", true],
        ["13pt", "18pt", "normal", "italic", "left", "none", "20pt", "12pt", false],
        ["12pt", "17pt", "normal", "italic", "left", "none", "16pt", "8pt", false],
        ["11pt", "16pt", "normal", "italic", "left", "none", "12pt", "6pt", false],
        ["10pt", "15pt", "normal", "italic", "left", "uppercase", "10pt", "6pt", false],
      ]),
    },
  },
  {
    id: "paperback-draft",
    style: {
      typography: { fontFamily: FAMILY, fontSize: "10.5pt", lineHeight: "16pt", textAlign: "justify", hyphenation: true },
      paragraph: { firstLineIndent: "1.25em", marginTop: "0pt", marginBottom: "0pt", firstAfterHeadingIndent: false },
      headings: headings([
        ["17pt", "22pt", "normal", "normal", "center", "none", "34pt", "58pt", false],
        ["13pt", "18pt", "normal", "normal", "center", "uppercase", "38pt", "42pt", true],
        ["11.5pt", "16pt", "normal", "italic", "left", "none", "16pt", "8pt", false],
        ["10.5pt", "15pt", "bold", "normal", "left", "none", "12pt", "6pt", false],
        ["10pt", "14pt", "normal", "italic", "left", "none", "10pt", "5pt", false],
        ["9pt", "13pt", "normal", "italic", "left", "uppercase", "8pt", "5pt", false],
      ]),
    },
  },
];

/** The preset of an id; an unknown id (or none) falls back to "reading-copy" ("manuscript" for null, the stored default). */
export function presetOf(id: string | null): Preset {
  const wanted = id ?? "manuscript";
  return PRESETS.find((p) => p.id === wanted) ?? PRESETS.find((p) => p.id === "reading-copy")!;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The preset's style with the override's groups laid over it, field by field. */
export function effectiveStyle(preset: Preset, override: unknown): PdfStyle {
  const base = preset.style;
  if (!isObject(override)) return structuredClone(base);
  const o = override as PdfStyleOverride;
  const heads = {} as Record<HeadingLevel, HeadingStyle>;
  for (const level of HEADING_LEVELS) heads[level] = { ...base.headings[level], ...(isObject(o.headings?.[level]) ? o.headings![level] : {}) };
  return {
    typography: { ...base.typography, ...(isObject(o.typography) ? o.typography : {}) },
    paragraph: { ...base.paragraph, ...(isObject(o.paragraph) ? o.paragraph : {}) },
    headings: heads,
  };
}

/** The writer's override of a preset (the preferences keep them by preset id); null when none. */
export function overrideFor(pdfStyles: Readonly<Record<string, unknown>>, id: string): PdfStyleOverride | null {
  const style = pdfStyles[id];
  return isObject(style) ? (style as PdfStyleOverride) : null;
}

/** The map with this preset's override set, or removed for null. */
export function withOverride(pdfStyles: Readonly<Record<string, unknown>>, id: string, style: PdfStyle | null): Record<string, unknown> {
  const next = { ...pdfStyles };
  if (style) next[id] = style;
  else delete next[id];
  return next;
}

// ---- scope and addresses

/** The scope in effect: "selection" with nothing selected counts as the whole project. */
export function effectiveScope(choice: Scope | null, selectedCount: number): Scope {
  const scope = choice ?? (selectedCount > 0 ? "selection" : "project");
  return scope === "selection" && selectedCount === 0 ? "project" : scope;
}

export interface AddressRequest {
  projectId: string | null;
  scope: Scope;
  selectedIds: readonly string[];
  includeChildren: boolean;
}

function commonQuery(request: AddressRequest): string[] {
  const parts = [`projectId=${encodeURIComponent(request.projectId!)}`];
  return parts;
}

function scopeQuery(request: AddressRequest): string[] {
  const parts: string[] = [];
  if (effectiveScope(request.scope, request.selectedIds.length) === "selection")
    parts.push(`documentIds=${request.selectedIds.map(encodeURIComponent).join(",")}`);
  if (request.includeChildren) parts.push("includeChildren=true");
  return parts;
}

/** The address of a DOCX, Markdown, HTML or archive export; "#" without a project. */
export function exportAddress(format: "docx" | "markdown" | "html" | "archive", request: AddressRequest): string {
  if (!request.projectId) return "#";
  if (format === "archive") return `/api/export/archive?${[...commonQuery(request), ...scopeQuery(request)].join("&")}`;
  return `/api/export?${[...commonQuery(request), `format=${format}`, ...scopeQuery(request)].join("&")}`;
}

export interface PdfRequest extends AddressRequest {
  styleId: string;
  pageSize: PageSize;
  pageNumbers: PageNumbers;
  showFirstPageNumber: boolean;
  /** The effective style, sent only when the writer has an override for this preset. */
  override: PdfStyle | null;
}

export function pdfAddress(request: PdfRequest): string {
  if (!request.projectId) return "#";
  const parts = [
    ...commonQuery(request),
    `style=${encodeURIComponent(request.styleId)}`,
    `pageSize=${request.pageSize}`,
    `pageNumbers=${request.pageNumbers}`,
    `showFirstPageNumber=${request.showFirstPageNumber ? "true" : "false"}`,
    ...scopeQuery(request),
  ];
  if (request.override) parts.push(`styleOverride=${encodeURIComponent(JSON.stringify(request.override))}`);
  return `/api/export/pdf?${parts.join("&")}`;
}

// ---- publishing details

export interface PublishingDetails {
  title?: string;
  author?: string;
  isbn?: string;
  publisher?: string;
  publicationDate?: string;
  seriesName?: string;
  seriesIndex?: number;
  description?: string;
}

const DASHES = /[\u2010-\u2015\u2212\u00AD\u2018\u2019\u02BC'`\u00B4]/g;

/** The dash-like and apostrophe-like characters of a typed ISBN as "-". */
export function normaliseIsbn(isbn: string): string {
  return isbn.replace(DASHES, "-");
}

function keptText(value: unknown, limit: number): string | undefined {
  if (typeof value !== "string") return undefined;
  const text = value.trim().slice(0, limit);
  return text === "" ? undefined : text;
}

/** Keeps only the known fields, each trimmed, cut and checked. */
export function normalisePublishing(value: unknown): PublishingDetails {
  if (!isObject(value)) return {};
  const out: PublishingDetails = {};
  const title = keptText(value.title, 200);
  if (title) out.title = title;
  const author = keptText(value.author, 200);
  if (author) out.author = author;
  if (typeof value.isbn === "string") {
    const isbn = normaliseIsbn(value.isbn.trim().slice(0, 24));
    if (/^[0-9Xx][0-9Xx\s-]{8,20}$/.test(isbn)) out.isbn = isbn;
  }
  const publisher = keptText(value.publisher, 160);
  if (publisher) out.publisher = publisher;
  const date = keptText(value.publicationDate, 10);
  if (date && /^\d{4}(-\d{2}(-\d{2})?)?$/.test(date)) out.publicationDate = date;
  const series = keptText(value.seriesName, 160);
  if (series) out.seriesName = series;
  if (typeof value.seriesIndex === "number" && Number.isFinite(value.seriesIndex)) {
    const index = Math.round(value.seriesIndex);
    if (index >= 1 && index <= 999) out.seriesIndex = index;
  }
  const description = keptText(value.description, 2000);
  if (description) out.description = description;
  return out;
}

/** The details of a project's `publishingJson`; text that is not a JSON object reads as none. */
export function readPublishing(publishingJson: string | null | undefined): PublishingDetails {
  try {
    return normalisePublishing(JSON.parse(publishingJson ?? ""));
  } catch {
    return {};
  }
}

/** How many of the details are set and not empty. */
export function filledPublishingFields(details: PublishingDetails): number {
  return (["isbn", "publicationDate", "publisher", "seriesName", "seriesIndex", "description"] as const).filter((key) => {
    const value = details[key];
    return value !== undefined && value !== "";
  }).length;
}

/**
 * Whether an ISBN's check digit adds up: the ISBN-13 (EAN-13) rule, or for
 * ten characters the ISBN-10 rule. Separators are ignored; other lengths are
 * not judged.
 */
export function isbnCheckDigitOk(isbn: string): boolean {
  const chars = normaliseIsbn(isbn).replace(/[\s-]/g, "").toUpperCase();
  if (chars.length === 13 && /^\d{13}$/.test(chars)) {
    let sum = 0;
    for (let i = 0; i < 12; i += 1) sum += Number(chars[i]) * (i % 2 === 0 ? 1 : 3);
    return (10 - (sum % 10)) % 10 === Number(chars[12]);
  }
  if (chars.length === 10 && /^\d{9}[\dX]$/.test(chars)) {
    let sum = 0;
    for (let i = 0; i < 10; i += 1) sum += (chars[i] === "X" ? 10 : Number(chars[i])) * (10 - i);
    return sum % 11 === 0;
  }
  if (chars.length === 13 || chars.length === 10) return false;
  return true;
}

// ---- the cover

export const MIN_COVER_SHORT_SIDE = 1400;
export const COVER_LIMIT_BYTES = 3145728;

export type CoverRefusal = "type" | "size" | "unreadable";

/** Why a chosen file cannot be the cover, checked before it is decoded; null when it may be. */
export function coverRefusal(mediaType: string, bytes: number): CoverRefusal | null {
  if (mediaType !== "image/png" && mediaType !== "image/jpeg") return "type";
  if (bytes > COVER_LIMIT_BYTES) return "size";
  return null;
}

export function coverIsSmall(width: number, height: number): boolean {
  return Math.min(width, height) < MIN_COVER_SHORT_SIDE;
}

/** The EPUB's download name: the trimmed title (or "penwold") and ".epub". */
export function epubFileName(title: string): string {
  const trimmed = title.trim();
  return `${trimmed === "" ? "penwold" : trimmed}.epub`;
}
