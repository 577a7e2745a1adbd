// Story-bible cards, annotations, the checklist and goals.

import { isApiError } from "../../session/apiError";
import { cardKindOf } from "../records/cardKinds";
import type { CardType } from "../records/types";
import { seg, type ServiceClient } from "./serviceClient";

type Segment = "characters" | "locations" | "periods" | "bibliography" | "charter";

/** Card, annotation, checklist and goal requests. */
export interface CardRequests {
  createCard(projectId: string, segment: Segment, category?: string): Promise<string>;
  updateCard(segment: Segment, cardId: string, fields: Record<string, unknown>): Promise<void>;
  /** Single deletes: characters, locations, sources and charter rules (periods go through the batch). */
  deleteCard(segment: Exclude<Segment, "periods">, cardId: string): Promise<void>;
  deleteCards(segment: Exclude<Segment, "bibliography">, ids: string[]): Promise<unknown>;
  /** Sources have no batch delete: one request each. */
  deleteSources(ids: string[]): Promise<void>;
  mergeCards(segment: "characters" | "locations", targetId: string, duplicateId: string): Promise<void>;
  setEvidenceStatus(segment: "characters" | "locations", cardId: string, evidenceId: string, status: "verified" | "missing"): Promise<void>;
  deleteEvidence(segment: "characters" | "locations", cardId: string, evidenceId: string): Promise<void>;
  /** A passage the writer quotes by hand; the new (or the same passage's) evidence id. */
  addEvidence(segment: "characters" | "locations", cardId: string, input: { excerpt: string; documentId: string | null }): Promise<string>;
  /** The card's profile document; an unknown kind fails before anything is sent. */
  createProfile(cardType: string, cardId: string): Promise<{ id: string; parentId: string | null }>;
  reorderCards(kind: CardType, ids: string[]): Promise<void>;
  createAnnotation(documentId: string, input: { rangeFrom: number; rangeTo: number; quote: string; body: string }): Promise<string>;
  updateAnnotation(annotationId: string, change: { body: string } | { state: string } | { rangeFrom: number; rangeTo: number; quote: string }): Promise<void>;
  /** A 404 means the annotation is already gone: nothing to report. */
  deleteAnnotation(annotationId: string): Promise<void>;
  createChecklistItem(projectId: string, input: { documentId: string | null; title: string; description: string; category: string }): Promise<void>;
  updateChecklistItem(itemId: string, change: Record<string, unknown>): Promise<void>;
  deleteChecklistItem(itemId: string): Promise<void>;
  saveGoal(projectId: string, goal: Record<string, unknown>): Promise<void>;
  deleteGoal(goalId: string): Promise<void>;
}

export function cardsApi(client: ServiceClient): CardRequests {
  return {
    async createCard(projectId: string, segment: Segment, category?: string): Promise<string> {
      const body = segment === "charter" ? { category: category ?? "watchlist" } : {};
      return (await client.post<{ createdId: string }>(`/api/v1/projects/${seg(projectId)}/${segment}`, body)).createdId;
    },
    async updateCard(segment: Segment, cardId: string, fields: Record<string, unknown>): Promise<void> {
      await client.patch(`/api/v1/${segment}/${seg(cardId)}`, fields);
    },
    /** Single deletes: characters, locations, sources and charter rules (periods go through the batch). */
    async deleteCard(segment: Exclude<Segment, "periods">, cardId: string): Promise<void> {
      await client.del(`/api/v1/${segment}/${seg(cardId)}`);
    },
    async deleteCards(segment: Exclude<Segment, "bibliography">, ids: string[]): Promise<unknown> {
      return (await client.post<{ deleted?: unknown }>(`/api/v1/${segment}/delete`, { ids }))?.deleted;
    },
    /** Sources have no batch delete: one request each. */
    async deleteSources(ids: string[]): Promise<void> {
      for (const id of ids) await client.del(`/api/v1/bibliography/${seg(id)}`);
    },
    async mergeCards(segment: "characters" | "locations", targetId: string, duplicateId: string): Promise<void> {
      await client.post(`/api/v1/${segment}/merge`, { targetId, duplicateId });
    },
    async setEvidenceStatus(segment: "characters" | "locations", cardId: string, evidenceId: string, status: "verified" | "missing"): Promise<void> {
      await client.patch(`/api/v1/${segment}/${seg(cardId)}/evidence/${seg(evidenceId)}`, { status });
    },
    async deleteEvidence(segment: "characters" | "locations", cardId: string, evidenceId: string): Promise<void> {
      await client.del(`/api/v1/${segment}/${seg(cardId)}/evidence/${seg(evidenceId)}`);
    },
    async addEvidence(segment: "characters" | "locations", cardId: string, input: { excerpt: string; documentId: string | null }): Promise<string> {
      return (await client.post<{ evidenceId: string }>(`/api/v1/${segment}/${seg(cardId)}/evidence`, input)).evidenceId;
    },
    /** The card's profile document; an unknown kind fails before anything is sent. */
    async createProfile(cardType: string, cardId: string): Promise<{ id: string; parentId: string | null }> {
      const kind = cardKindOf(cardType);
      if (!kind || kind.cardType === "period") throw new Error(`Unknown card type: ${cardType}`);
      return (await client.post<{ profileDocument: { id: string; parentId: string | null } }>(`/api/v1/${kind.segment}/${seg(cardId)}/profile`, {}))
        .profileDocument;
    },
    async reorderCards(kind: CardType, ids: string[]): Promise<void> {
      await client.post("/api/v1/cards/reorder", { kind, ids });
    },

    // Annotations.
    async createAnnotation(documentId: string, input: { rangeFrom: number; rangeTo: number; quote: string; body: string }): Promise<string> {
      return (await client.post<{ id: string }>(`/api/v1/documents/${seg(documentId)}/annotations`, input)).id;
    },
    async updateAnnotation(annotationId: string, change: { body: string } | { state: string } | { rangeFrom: number; rangeTo: number; quote: string }): Promise<void> {
      await client.patch(`/api/v1/annotations/${seg(annotationId)}`, change);
    },
    /** A 404 means the annotation is already gone: nothing to report. */
    async deleteAnnotation(annotationId: string): Promise<void> {
      try {
        await client.del(`/api/v1/annotations/${seg(annotationId)}`);
      } catch (error) {
        if (isApiError(error) && error.status === 404) return;
        throw error;
      }
    },

    // The checklist.
    async createChecklistItem(projectId: string, input: { documentId: string | null; title: string; description: string; category: string }): Promise<void> {
      await client.post(`/api/v1/projects/${seg(projectId)}/checklist`, input);
    },
    async updateChecklistItem(itemId: string, change: Record<string, unknown>): Promise<void> {
      await client.patch(`/api/v1/checklist/${seg(itemId)}`, change);
    },
    async deleteChecklistItem(itemId: string): Promise<void> {
      await client.del(`/api/v1/checklist/${seg(itemId)}`);
    },

    // Goals.
    async saveGoal(projectId: string, goal: Record<string, unknown>): Promise<void> {
      await client.post(`/api/v1/projects/${seg(projectId)}/goals`, goal);
    },
    async deleteGoal(goalId: string): Promise<void> {
      await client.del(`/api/v1/goals/${seg(goalId)}`);
    },
  };
}
