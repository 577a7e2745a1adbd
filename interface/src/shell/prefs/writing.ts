// The writing preferences: how the manuscript looks while writing. The
// editor and the preferences sheet read and change them through this store.

import { aBoolean, aNumber, aText, createPersistedStore, oneOf, type FieldReader, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";

export type FontPreset = "literary-serif" | "system-serif" | "system-sans" | "mono" | "custom";
export type ParagraphStyle = "book" | "web" | "compact";
export type MarkupPasteMode = "paragraphs" | "line-breaks" | "auto";
export type EditorViewMode = "formatted" | "hybrid" | "markup";

export interface WritingPreferences {
  fontPreset: FontPreset;
  customFontFamily: string;
  fontSize: number;
  lineHeight: number;
  columnWidth: number;
  maxTextWidth: number;
  paragraphStyle: ParagraphStyle;
  paragraphIndent: number;
  markupPasteMode: MarkupPasteMode;
  editorViewMode: EditorViewMode;
  showParagraphNumbers: boolean;
  showSpaces: boolean;
  showBlockEndMarks: boolean;
}

export const WRITING_KEY = "penwold:writing-preferences:v1";
export const DEFAULT_PARAGRAPH_INDENT = 1.45;

export const DEFAULT_WRITING: WritingPreferences = {
  fontPreset: "literary-serif",
  customFontFamily: "",
  fontSize: 18,
  lineHeight: 1.85,
  columnWidth: 72,
  maxTextWidth: 760,
  paragraphStyle: "book",
  paragraphIndent: DEFAULT_PARAGRAPH_INDENT,
  markupPasteMode: "paragraphs",
  editorViewMode: "hybrid",
  showParagraphNumbers: false,
  showSpaces: false,
  showBlockEndMarks: false,
};

/** An indent that is not a finite number counts as the default indent. */
const anIndent: FieldReader<number> = (value) => (typeof value === "number" && Number.isFinite(value) ? value : DEFAULT_PARAGRAPH_INDENT);

export const WRITING_FIELDS = {
  fontPreset: oneOf<FontPreset>("literary-serif", "system-serif", "system-sans", "mono", "custom"),
  customFontFamily: aText,
  fontSize: aNumber,
  lineHeight: aNumber,
  columnWidth: aNumber,
  maxTextWidth: aNumber,
  paragraphStyle: oneOf<ParagraphStyle>("book", "web", "compact"),
  paragraphIndent: anIndent,
  markupPasteMode: oneOf<MarkupPasteMode>("paragraphs", "line-breaks", "auto"),
  editorViewMode: oneOf<EditorViewMode>("formatted", "hybrid", "markup"),
  showParagraphNumbers: aBoolean,
  showSpaces: aBoolean,
  showBlockEndMarks: aBoolean,
};

export interface WritingPreferencesStore extends PersistedStore<WritingPreferences> {
  setField<K extends keyof WritingPreferences>(name: K, value: WritingPreferences[K]): void;
  setFields(fields: Partial<WritingPreferences>): void;
}

export function createWritingStore(storage: KeyValueStorage | null, warn?: (line: string) => void): WritingPreferencesStore {
  const store = createPersistedStore<WritingPreferences>({
    key: WRITING_KEY,
    version: 1,
    defaults: DEFAULT_WRITING,
    storage,
    ...(warn ? { warn } : {}),
    fields: WRITING_FIELDS,
  });
  return {
    ...store,
    setField: (name, value) => store.patch({ [name]: value } as Partial<WritingPreferences>),
    setFields: (fields) => store.patch(fields),
  };
}
