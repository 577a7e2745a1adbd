// The story bible's rules, free of React: what each card's row shows, the
// search and filters of the card pages, the shared card selection, the
// evidence badges, the charter's rules in force and a rule's length.

import { parseEvidenceJson, parseTextList, timeOf } from "../workspace/records/json";
import type { CardCollection, ProjectTab } from "../workspace/records/cardKinds";
import type { BibliographyItem, CharacterCard, CharterItem, DocumentNode, Evidence, LocationCard, Period, Project } from "../workspace/records/types";
import { projectBriefOf, sortedNodes } from "../workspace/tree/nodes";

export type AnyCard = CharacterCard | LocationCard | Period | CharterItem | BibliographyItem;

export const CHARACTER_ROLES = ["protagonist", "narrator", "antagonist", "supporting", "mentioned", "unknown"] as const;
export const POVS = ["viewpoint", "secondary_viewpoint", "mentioned_only", "not_pov", "unknown"] as const;
export const CARD_STATUSES = ["to_verify", "canon", "unused"] as const;
export const CHARTER_CATEGORIES = ["narrative_mode", "tone", "style", "reader", "watchlist"] as const;
export const CHARTER_STATES = ["open", "accepted", "resolved", "dismissed"] as const;
export const SOURCE_TYPES = ["web", "book", "article", "archive", "note", "other"] as const;
export const RELIABILITIES = ["low", "medium", "high"] as const;

/** Rules in force at a time: the most recently edited accepted ones. */
export const CHARTER_LAW_ITEM_LIMIT = 50;
/** How much of a rule the assistant reads. */
export const RULE_LENGTH_LIMIT = 280;

/** The collection a card tab lists (none for the brief). */
export function collectionOfTab(tab: ProjectTab): CardCollection | null {
  const map: Record<ProjectTab, CardCollection | null> = {
    brief: null,
    characters: "characters",
    locations: "locations",
    periods: "periods",
    "story-bible": "charterItems",
    bibliography: "bibliographyItems",
  };
  return map[tab];
}

export function cardsOf(project: Project, collection: CardCollection): AnyCard[] {
  const list = project[collection] as unknown;
  return Array.isArray(list) ? (list as AnyCard[]) : [];
}

export function cardName(card: AnyCard): string {
  return "name" in card ? card.name : card.title;
}

export function aliasesOf(card: CharacterCard | LocationCard): string[] {
  return parseTextList(card.aliasesJson);
}

/** The text of the aliases field as the writer typed it: one per line, trimmed, blank lines dropped. */
export function aliasesFromText(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
}

const contains = (text: string | null | undefined, query: string) => (text ?? "").toLowerCase().includes(query);

/** The sidebar's search: entries whose label holds the query, ignoring case. */
export function listFilter(cards: readonly AnyCard[], query: string, label: (card: AnyCard) => string): AnyCard[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...cards];
  return cards.filter((card) => contains(label(card), q));
}

/** Characters and locations: name and aliases hold the query; the document filter keeps cards found in it. */
export function filterPeople<T extends CharacterCard | LocationCard>(cards: readonly T[], query: string, documentId: string | null): T[] {
  const q = query.trim().toLowerCase();
  return cards.filter((card) => {
    if (q && !contains(card.name, q) && !aliasesOf(card).some((a) => contains(a, q))) return false;
    if (!documentId) return true;
    if (parseTextList(card.sourceDocumentsJson).includes(documentId)) return true;
    return parseEvidenceJson(card.evidenceJson).some((e) => e.documentId === documentId);
  });
}

export function filterPeriods(periods: readonly Period[], query: string): Period[] {
  const q = query.trim().toLowerCase();
  return q ? periods.filter((p) => contains(p.name, q)) : [...periods];
}

export function filterRules(rules: readonly CharterItem[], query: string, category: string | null): CharterItem[] {
  const q = query.trim().toLowerCase();
  return rules.filter(
    (r) => (!category || r.category === category) && (!q || contains(r.title, q) || contains(r.content, q) || contains(r.evidence, q)),
  );
}

export function filterSources(sources: readonly BibliographyItem[], query: string, type: string | null): BibliographyItem[] {
  const q = query.trim().toLowerCase();
  const fields = (s: BibliographyItem) => [s.title, s.author, s.year, s.url, s.publisher, s.summary, s.relevance, s.quote];
  return sources.filter((s) => (!type || s.type === type) && (!q || fields(s).some((f) => contains(f, q))));
}

// ---- the card selection every card tab shares

export interface CardSelection {
  query: string;
  selectedCardId: string | null;
  selectedCardIds: string[];
  selectionAnchorId: string | null;
}

export const EMPTY_CARD_SELECTION: CardSelection = { query: "", selectedCardId: null, selectedCardIds: [], selectionAnchorId: null };

export interface ClickKeys {
  toggle: boolean; // Cmd or Ctrl
  range: boolean; // Shift
}

/** A click on a listed card: select, toggle in the multi-selection, or select a range from the anchor. */
export function clickCard(current: CardSelection, listedIds: readonly string[], id: string, keys: ClickKeys): CardSelection {
  if (keys.range && current.selectionAnchorId && listedIds.includes(current.selectionAnchorId)) {
    const from = listedIds.indexOf(current.selectionAnchorId);
    const to = listedIds.indexOf(id);
    const [lo, hi] = from <= to ? [from, to] : [to, from];
    return { ...current, selectedCardId: id, selectedCardIds: listedIds.slice(lo, hi + 1) };
  }
  if (keys.toggle) {
    const has = current.selectedCardIds.includes(id);
    // The card shown counts as selected when the multi-selection starts from it.
    const base = current.selectedCardIds.length === 0 && current.selectedCardId && current.selectedCardId !== id ? [current.selectedCardId] : current.selectedCardIds;
    return {
      ...current,
      selectedCardId: id,
      selectedCardIds: has ? base.filter((other) => other !== id) : [...base, id],
      selectionAnchorId: id,
    };
  }
  return { ...current, selectedCardId: id, selectedCardIds: [], selectionAnchorId: id };
}

/** "Select all" / "Clear". */
export function toggleSelectAll(current: CardSelection, listedIds: readonly string[]): CardSelection {
  const all = listedIds.length > 0 && listedIds.every((id) => current.selectedCardIds.includes(id));
  return { ...current, selectedCardIds: all ? [] : [...listedIds] };
}

/** After cards left the project: the selection forgets them. */
export function forgetCards(current: CardSelection, ids: readonly string[]): CardSelection {
  const gone = new Set(ids);
  return {
    ...current,
    selectedCardId: current.selectedCardId && gone.has(current.selectedCardId) ? null : current.selectedCardId,
    selectedCardIds: current.selectedCardIds.filter((id) => !gone.has(id)),
    selectionAnchorId: current.selectionAnchorId && gone.has(current.selectionAnchorId) ? null : current.selectionAnchorId,
  };
}

/** The card the editor shows: the selected one when it passes, else the first passing one. */
export function shownCard<T extends AnyCard>(passing: readonly T[], all: readonly T[], selectedId: string | null): T | undefined {
  const selected = selectedId ? all.find((c) => c.id === selectedId) : undefined;
  return selected ?? passing[0];
}

/** The order after dragging `id` before or after `targetId` (null: to the end). */
export function moveCard(ids: readonly string[], id: string, targetId: string | null, after: boolean): string[] {
  const rest = ids.filter((other) => other !== id);
  if (targetId === null || targetId === id) return targetId === id ? [...ids] : [...rest, id];
  const index = rest.indexOf(targetId);
  if (index < 0) return [...ids];
  rest.splice(after ? index + 1 : index, 0, id);
  return rest;
}

// ---- evidence

export type EvidenceBadge = "missing" | "needs_check" | null;

/** The state badge of one passage, against the project's documents. */
export function evidenceBadge(evidence: Evidence, project: Project): EvidenceBadge {
  if (evidence.status === "missing") return "missing";
  const doc = evidence.documentId ? project.documents.find((d) => d.id === evidence.documentId && d.nodeKind === "document") : undefined;
  if (!doc) return evidence.source === "legacy" ? "needs_check" : null;
  const taken = evidence.documentUpdatedAt ?? evidence.createdAt;
  const docTime = timeOf(doc.updatedAt);
  const takenTime = taken ? timeOf(taken) : NaN;
  if (Number.isNaN(docTime) || Number.isNaN(takenTime)) return "needs_check";
  return docTime > takenTime ? "needs_check" : null;
}

/** The title a passage names: the stored one, else the document's current one, else none. */
export function evidenceTitle(evidence: Evidence, project: Project): string | null {
  if (evidence.documentTitle) return evidence.documentTitle;
  const doc = evidence.documentId ? project.documents.find((d) => d.id === evidence.documentId) : undefined;
  return doc?.title ?? null;
}

/** A period's read-only evidence: the trimmed excerpts, blank ones left out. */
export function periodExcerpts(period: Period): string[] {
  let value: unknown;
  try {
    value = JSON.parse(period.evidenceJson);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value
    .map((item) => (typeof item === "object" && item !== null && typeof (item as { excerpt?: unknown }).excerpt === "string" ? (item as { excerpt: string }).excerpt.trim() : ""))
    .filter((text) => text.length > 0);
}

// ---- the charter

/** The accepted rules in force: newest edit first (stored order on equal times), at most the limit. */
export function rulesInForce(rules: readonly CharterItem[]): Set<string> {
  const accepted = rules
    .map((rule, index) => ({ rule, index, at: timeOf((rule as CharterItem & { updatedAt?: string | Date }).updatedAt ?? null) }))
    .filter((entry) => entry.rule.state === "accepted");
  accepted.sort((a, b) => {
    const ta = Number.isNaN(a.at) ? -Infinity : a.at;
    const tb = Number.isNaN(b.at) ? -Infinity : b.at;
    return tb === ta ? a.index - b.index : tb - ta;
  });
  return new Set(accepted.slice(0, CHARTER_LAW_ITEM_LIMIT).map((entry) => entry.rule.id));
}

/** Accepted rules outside the rules in force. */
export function rulesOverTheLimit(rules: readonly CharterItem[]): Set<string> {
  const inForce = rulesInForce(rules);
  return new Set(rules.filter((r) => r.state === "accepted" && !inForce.has(r.id)).map((r) => r.id));
}

/** The text the assistant reads of a rule: title — rule, white space collapsed. */
export function ruleText(title: string, content: string): string {
  const clean = (s: string) => s.replace(/\s+/g, " ").trim();
  const a = clean(title);
  const b = clean(content);
  return a && b ? `${a} — ${b}` : a || b;
}

export function ruleLength(title: string, content: string): number {
  return Array.from(ruleText(title, content)).length;
}

// ---- the brief

/** The project's brief: the first top-level "Project Brief" or "Story Sketch" in document order. */
export const projectBrief = projectBriefOf;

export type BriefState = "final" | "draft" | "empty";

export function briefStateOf(brief: DocumentNode | undefined): BriefState {
  if (!brief || !(brief.preview ?? "").trim()) return "empty";
  return brief.status === "canon" ? "final" : "draft";
}

/** Documents a card can quote or a source can link: the project's own documents in tree order, without the brief and the system folders. */
export function linkableDocuments(project: Project): DocumentNode[] {
  const brief = projectBrief(project);
  return sortedNodes(project.documents).filter((d) => d.nodeKind === "document" && d.id !== brief?.id && !isInSystemFolder(project, d));
}

function isInSystemFolder(project: Project, node: DocumentNode): boolean {
  const parent = project.documents.find((d) => d.id === node.parentId);
  return parent !== undefined && parent.nodeKind === "folder" && parent.systemRole !== null && parent.systemRole !== undefined;
}
