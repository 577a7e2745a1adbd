// Which editor of the page holds a document's unsent text: when the writer
// leaves a document and comes back while its text is still unsent, the new
// editor shows that text and takes over its retries, based on the version the
// text was based on, and the editor that left stops retrying. One holder per
// document at a time. The text itself is kept on the device as well
// (`deviceParking.ts`), which is what survives a reload or a closed window.

import type { SurfaceContent } from "./saveLife";

export interface UnsentText {
  content: SurfaceContent;
  /** The version the text was based on: its retries and the saves after it go on this one. */
  expected: Date | null;
}

export interface UnsentHolder {
  /** Another editor of the same document took the text over: stop retrying it. */
  handOver(): void;
}

export interface UnsentSaves {
  /** The holder's text the service did not take (replacing what it kept before). */
  keep(documentId: string, holder: UnsentHolder, text: UnsentText): void;
  /** The holder's text was taken, or settled by a conflict: nothing is kept for it any more. */
  clear(documentId: string, holder: UnsentHolder): void;
  /** Another holder's unsent text, which `holder` now holds; nothing when there is none, or it is its own. */
  takeOver(documentId: string, holder: UnsentHolder): UnsentText | undefined;
}

export function createUnsentSaves(): UnsentSaves {
  const kept = new Map<string, { holder: UnsentHolder; text: UnsentText }>();
  return {
    keep(documentId, holder, text) {
      kept.set(documentId, { holder, text });
    },
    clear(documentId, holder) {
      if (kept.get(documentId)?.holder === holder) kept.delete(documentId);
    },
    takeOver(documentId, holder) {
      const entry = kept.get(documentId);
      if (!entry || entry.holder === holder) return undefined;
      kept.set(documentId, { holder, text: entry.text });
      entry.holder.handOver();
      return entry.text;
    },
  };
}

/** The page's one keeping: every editor of the page shares it. */
export const pageUnsentSaves: UnsentSaves = createUnsentSaves();
