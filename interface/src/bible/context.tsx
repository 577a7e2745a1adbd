// The card operations and the shared card selection, one per workspace,
// for the sidebar's card list and the card pages alike.

import { createContext, useContext, useEffect, useState } from "react";
import type { Api } from "../workspace/client/api";
import { useWorkspace } from "../workspace/ui/context";
import { EMPTY_CARD_SELECTION } from "./cardRules";
import { createCardOperations, type CardOperations } from "./cardOperations";

export interface BibleContextValue {
  ops: CardOperations;
  /** Opens a document of the project in the editor. */
  openDocument(documentId: string, folderId?: string | null): void;
  /** Opens the document and reveals the passage; `done` says whether it was found. */
  revealEvidence(documentId: string, excerpt: string, done: (found: boolean) => void): void;
}

const BibleContext = createContext<BibleContextValue | null>(null);

export function useBible(): BibleContextValue {
  const value = useContext(BibleContext);
  if (!value) throw new Error("useBible outside the story bible");
  return value;
}

export interface BibleProviderProps {
  api: Api;
  log(line: string, error?: unknown): void;
  openDocument(documentId: string, folderId?: string | null): void;
  revealEvidence(documentId: string, excerpt: string, done: (found: boolean) => void): void;
  children: React.ReactNode;
}

export function BibleProvider({ api, log, openDocument, revealEvidence, children }: BibleProviderProps) {
  const { store, status, dialogs } = useWorkspace();
  const [ops] = useState(() => createCardOperations({ api, store, status, dialogs, log }));

  // Choosing another tab clears the card selection.
  useEffect(() => {
    let tab = store.selection.get().tab;
    return store.selection.subscribe(() => {
      const next = store.selection.get().tab;
      if (next !== tab) ops.selection.set(EMPTY_CARD_SELECTION);
      tab = next;
    });
  }, [store, ops]);

  return <BibleContext.Provider value={{ ops, openDocument, revealEvidence }}>{children}</BibleContext.Provider>;
}
