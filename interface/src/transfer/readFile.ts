// One imported file or archive entry becomes a converted document or a skip
// with the reason the writer reads.

import { t } from "@lingui/core/macro";
import { docxFailure, readDocx } from "./docxImport";
import { extensionOf, isJunkPath } from "./paths";
import { decodeUtf8, isBinary, isMarkdownPath, markdownToDocument, plainTextToDocument, textLooksLikeMarkdown, type ImportedDocument } from "./textImport";

export type ReadResult = { ok: true; path: string; document: ImportedDocument } | { ok: false; path: string; reason: string };

/** The message for a type that is never imported, or null. */
export function unsupportedReason(path: string): string | null {
  switch (extensionOf(path)) {
    case ".doc":
      return t`Legacy Word documents are not supported yet.`;
    case ".rtf":
      return t`RTF import is not supported yet.`;
    case ".pdf":
      return t`PDF import is not supported yet.`;
    case ".scriv":
      return t`Import an export from Scrivener for now.`;
    case ".ulyz":
      return t`Export from Ulysses as Markdown or plain text first.`;
    case ".pages":
      return t`Export from Pages as Markdown, text, or DOCX first.`;
    default:
      return null;
  }
}

const skip = (path: string, reason: string): ReadResult => ({ ok: false, path, reason });

function readDocxResult(bytes: Uint8Array, path: string): ReadResult {
  try {
    return { ok: true, path, document: readDocx(bytes, path) };
  } catch (error) {
    return skip(path, docxFailure(error));
  }
}

function readText(bytes: Uint8Array, path: string): ReadResult {
  const text = decodeUtf8(bytes);
  if (text === null) return skip(path, t`The text encoding is not supported yet.`);
  if (text.trim() === "") return skip(path, t`The file is empty.`);
  const document = isMarkdownPath(path) || textLooksLikeMarkdown(text) ? markdownToDocument(text, path) : plainTextToDocument(text, path);
  return { ok: true, path, document };
}

/** A picked or dropped file. */
export function readImportFile(path: string, bytes: Uint8Array): ReadResult {
  const unsupported = unsupportedReason(path);
  if (unsupported) return skip(path, unsupported);
  if (isBinary(bytes)) {
    if (extensionOf(path) === ".docx") return readDocxResult(bytes, path);
    return skip(path, t`The file does not look like readable text.`);
  }
  return readText(bytes, path);
}

const ARCHIVE_TYPES = new Set([".md", ".markdown", ".mdown", ".mkdn", ".txt", ".text", ".docx"]);

/** An entry of a folder archive; its bytes are asked for only when its type is read. */
export function readArchiveEntry(path: string, bytes: () => Uint8Array): ReadResult | null {
  if (isJunkPath(path)) return null;
  const unsupported = unsupportedReason(path);
  if (unsupported) return skip(path, unsupported);
  const extension = extensionOf(path);
  if (extension !== "" && !ARCHIVE_TYPES.has(extension)) return skip(path, t`Only Markdown, text, DOCX, and Ulysses text files are imported from ZIP.`);
  const data = bytes();
  if (extension === ".docx") return readDocxResult(data, path);
  if (isBinary(data)) return skip(path, t`The file does not look like readable text.`);
  return readText(data, path);
}
