// The text an empty editor shows.

import { t } from "@lingui/core/macro";
import type { EditorMode } from "./types";

/** The titles a writer's very first document gets, in the interface's languages. */
export const DEFAULT_FIRST_DOCUMENT_TITLES = ["First document", "Primo documento", "Primer documento", "Premier document", "Erstes Dokument"];

export function isDefaultFirstDocumentTitle(title: string): boolean {
  return DEFAULT_FIRST_DOCUMENT_TITLES.includes(title.trim());
}

export function placeholderFor(mode: EditorMode, title: string): string {
  if (mode === "projectBrief") {
    return t`What do you want this book to be? Where it is going, what it is really about, what must not be lost. Penwold reads this to tell whether a chapter is going where you said.`;
  }
  if (isDefaultFirstDocumentTitle(title)) return t`Write or paste something, then scan it or ask Penwold about it.`;
  return t`Start writing. Penwold keeps track.`;
}

/** The placeholder of the two Markdown source views. */
export function sourcePlaceholderFor(title: string): string {
  if (isDefaultFirstDocumentTitle(title)) return t`Write or paste something, then scan it or ask Penwold about it.`;
  return t`Write with Markdown: ### Heading, *italic*, **bold**, lists, quotes...`;
}
