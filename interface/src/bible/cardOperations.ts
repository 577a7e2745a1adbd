// What the card tabs change, framework-free: each call reports on the save
// status, sends its request, then reloads the project view (deletions and
// reorders first change the local project, and resynchronise on failure).

import type { DialogService } from "../lib/dialogs/dialogService";
import { observable, type Observable } from "../lib/observable";
import type { Api } from "../workspace/client/api";
import { cardKindOf, type CardCollection } from "../workspace/records/cardKinds";
import type { CardType } from "../workspace/records/types";
import type { SaveStatusStore } from "../workspace/state/saveStatus";
import type { WorkspaceStore } from "../workspace/state/workspaceStore";
import { EMPTY_CARD_SELECTION, forgetCards, type CardSelection } from "./cardRules";

export interface CardOperationDeps {
  api: Api;
  store: WorkspaceStore;
  status: SaveStatusStore;
  dialogs: Pick<DialogService, "confirm">;
  log(line: string, error?: unknown): void;
}

export interface Messages {
  saving: string;
  saved: string;
  failed: string;
}

export interface CardOperations {
  selection: Observable<CardSelection>;
  /** Creates a card, reloads, and selects it. */
  create(type: CardType): Promise<void>;
  /** Sends the fields; true when saved. `resync`: a failure resynchronises the workspace. */
  save(type: CardType, cardId: string, fields: Record<string, unknown>, messages: Messages, resync?: boolean): Promise<boolean>;
  /** Deletes the cards (local project first); true when the service deleted them. */
  remove(type: CardType, ids: string[], messages: Messages): Promise<boolean>;
  merge(type: "character" | "location", targetId: string, duplicateId: string, messages: Messages): Promise<void>;
  addEvidence(type: "character" | "location", cardId: string, excerpt: string, documentId: string | null, messages: Messages): Promise<boolean>;
  setEvidenceStatus(type: "character" | "location", cardId: string, evidenceId: string, status: "verified" | "missing"): Promise<boolean>;
  removeEvidence(type: "character" | "location", cardId: string, evidenceId: string, messages: Messages): Promise<void>;
  /** The profile document's id once it exists. */
  createProfile(type: CardType, cardId: string, messages: Messages): Promise<{ id: string; parentId: string | null } | null>;
  reorder(type: CardType, ids: string[]): Promise<void>;
}

const segmentOf = (type: "character" | "location") => (type === "character" ? "characters" : "locations");

export function createCardOperations(deps: CardOperationDeps): CardOperations {
  const { api, store, status, log } = deps;
  const selection = observable<CardSelection>(EMPTY_CARD_SELECTION);
  const report = (state: "saving" | "saved" | "error", message: string, quiet = false) => status.report(state, "project", message, quiet);
  const collectionOf = (type: CardType): CardCollection => cardKindOf(type)!.collection;

  async function attempt(messages: Messages, send: () => Promise<void>, onFail?: () => Promise<void>): Promise<boolean> {
    report("saving", messages.saving);
    try {
      await send();
    } catch (error) {
      report("error", messages.failed);
      log(messages.failed, error);
      if (onFail) await onFail();
      return false;
    }
    report("saved", messages.saved);
    await store.reloadProjectView();
    return true;
  }

  return {
    selection,

    async create(type) {
      const project = store.currentProject();
      if (!project) return;
      const kind = cardKindOf(type)!;
      try {
        const id = await api.createCard(project.id, kind.segment as Parameters<Api["createCard"]>[1], type === "charter" ? "watchlist" : undefined);
        await store.reloadProjectView();
        selection.set((s) => ({ ...s, selectedCardId: id, selectedCardIds: [], selectionAnchorId: id }));
      } catch (error) {
        report("error", "Could not create card");
        log("Could not create card", error);
      }
    },

    save(type, cardId, fields, messages, resync = false) {
      const kind = cardKindOf(type)!;
      return attempt(
        messages,
        () => api.updateCard(kind.segment as Parameters<Api["updateCard"]>[0], cardId, fields),
        resync ? () => store.resyncWorkspace() : undefined,
      );
    },

    async remove(type, ids, messages) {
      const project = store.currentProject();
      if (!project || ids.length === 0) return false;
      store.removeCards(project.id, collectionOf(type), ids);
      selection.set((s) => forgetCards(s, ids));
      return attempt(
        messages,
        async () => {
          if (type === "source") await api.deleteSources(ids);
          else if (type === "period" || ids.length > 1) await api.deleteCards(cardKindOf(type)!.segment as Parameters<Api["deleteCards"]>[0], ids);
          else await api.deleteCard(cardKindOf(type)!.segment as Parameters<Api["deleteCard"]>[0], ids[0]!);
        },
        () => store.resyncWorkspace(),
      );
    },

    async merge(type, targetId, duplicateId, messages) {
      const ok = await attempt(messages, () => api.mergeCards(segmentOf(type), targetId, duplicateId));
      if (ok) selection.set((s) => forgetCards({ ...s, selectedCardId: targetId }, [duplicateId]));
    },

    addEvidence(type, cardId, excerpt, documentId, messages) {
      return attempt(messages, async () => {
        await api.addEvidence(segmentOf(type), cardId, { excerpt, documentId });
      });
    },

    async setEvidenceStatus(type, cardId, evidenceId, value) {
      report("saving", "Checking evidence...", true);
      try {
        await api.setEvidenceStatus(segmentOf(type), cardId, evidenceId, value);
      } catch (error) {
        report("error", "Could not check evidence");
        log("Could not check evidence", error);
        return false;
      }
      if (value === "verified") {
        report("saved", "Evidence found");
        await store.refreshQuietly();
      } else {
        report("saved", "Evidence marked missing");
        await store.reloadProjectView();
      }
      return true;
    },

    async removeEvidence(type, cardId, evidenceId, messages) {
      await attempt(messages, () => api.deleteEvidence(segmentOf(type), cardId, evidenceId));
    },

    async createProfile(type, cardId, messages) {
      let created: { id: string; parentId: string | null } | null = null;
      await attempt(messages, async () => {
        created = await api.createProfile(type, cardId);
      });
      return created;
    },

    async reorder(type, ids) {
      const project = store.currentProject();
      if (!project) return;
      store.reorderCards(project.id, collectionOf(type), ids);
      try {
        await api.reorderCards(type, ids);
      } catch (error) {
        report("error", "Could not reorder cards");
        log("Could not reorder cards", error);
        await store.resyncWorkspace();
        return;
      }
      await store.reloadProjectView();
    },
  };
}
