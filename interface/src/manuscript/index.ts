export type { ManuscriptMark, ManuscriptNode, ManuscriptNote, PasteMode, ReadManuscript } from "./types";
export { emptyManuscript } from "./types";
export { manuscriptExtensions, TEXT_ALIGNMENTS } from "./schema/extensions";
export { manuscriptSchema } from "./schema/schema";
export { PageBreak, type PageBreakKind } from "./schema/page-break";
export { FootnoteReference } from "./schema/footnote-reference";
export { parseStoredTree } from "./tree/parse-stored-tree";
export { manuscriptBlockText } from "./text/block-text";
export { manuscriptPlainText, FOOTNOTES_HEADING } from "./text/plain-text";
export { collectFootnotes, type Footnote } from "./footnotes/footnotes";
export { newFootnoteId } from "./footnotes/footnote-id";
export {
  renumberFootnoteLabels,
  footnoteRenumberTransaction,
  FOOTNOTE_RENUMBER_META,
  type LiveEditor,
} from "./footnotes/renumber";
export { manuscriptToMarkdown } from "./markdown/write-markdown";
export { markdownToManuscript, PAGE_BREAK_MARKER, type ReadOptions } from "./markdown/read-markdown";
export { stripNoteComments, rewriteNoteComment, insertNoteComments, noteComment } from "./notes/note-comments";
export { looksLikeMarkdown } from "./paste/looks-like-markdown";
export { normalizePastedText } from "./paste/normalize-pasted-text";
export { pastedTextToMarkdown } from "./paste/pasted-text-to-markdown";
export { htmlToPlainParagraphs } from "./paste/html-to-plain-paragraphs";
export { plainTextToSlice } from "./paste/plain-text-to-slice";
