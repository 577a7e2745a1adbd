export type { ManuscriptMark, ManuscriptNode, ManuscriptNote, PasteMode, ReadManuscript } from "./types";
export { emptyManuscript } from "./types";
export { manuscriptExtensions, TEXT_ALIGNMENTS } from "./schema/extensions";
export { manuscriptSchema } from "./schema/schema";
export { PageBreak, type PageBreakKind } from "./schema/pageBreak";
export { FootnoteReference } from "./schema/footnoteReference";
export { parseStoredTree } from "./tree/parseStoredTree";
export { manuscriptBlockText } from "./text/blockText";
export { manuscriptPlainText, FOOTNOTES_HEADING } from "./text/plainText";
export { collectFootnotes, type Footnote } from "./footnotes/footnotes";
export { newFootnoteId } from "./footnotes/footnoteId";
export {
  renumberFootnoteLabels,
  footnoteRenumberTransaction,
  FOOTNOTE_RENUMBER_META,
  type LiveEditor,
} from "./footnotes/renumber";
export { manuscriptToMarkdown } from "./markdown/writeMarkdown";
export { markdownToManuscript, PAGE_BREAK_MARKER, type ReadOptions } from "./markdown/readMarkdown";
export { stripNoteComments, rewriteNoteComment, insertNoteComments, noteComment } from "./notes/noteComments";
export { looksLikeMarkdown } from "./paste/looksLikeMarkdown";
export { normalizePastedText } from "./paste/normalizePastedText";
export { pastedTextToMarkdown } from "./paste/pastedTextToMarkdown";
export { htmlToPlainParagraphs } from "./paste/htmlToPlainParagraphs";
export { plainTextToSlice } from "./paste/plainTextToSlice";
