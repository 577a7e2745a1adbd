// The five kinds of story-bible card under their different names. Everything
// that maps between a card kind, its collection, its path segment, its system
// folder and its tab reads this table.

import type { CardType, Project, SystemRole } from "./types";

export type CardCollection = "characters" | "locations" | "periods" | "charterItems" | "bibliographyItems";
export type ProjectTab = "brief" | "characters" | "locations" | "periods" | "story-bible" | "bibliography";

export interface CardKind {
  cardType: CardType;
  collection: CardCollection;
  segment: string;
  systemRole: SystemRole;
  tab: Exclude<ProjectTab, "brief">;
  label: string;
}

export const CARD_KINDS: readonly CardKind[] = [
  { cardType: "character", collection: "characters", segment: "characters", systemRole: "characters", tab: "characters", label: "Characters" },
  { cardType: "location", collection: "locations", segment: "locations", systemRole: "locations", tab: "locations", label: "Locations" },
  { cardType: "period", collection: "periods", segment: "periods", systemRole: "periods", tab: "periods", label: "Periods" },
  { cardType: "charter", collection: "charterItems", segment: "charter", systemRole: "charter", tab: "story-bible", label: "Charter" },
  { cardType: "source", collection: "bibliographyItems", segment: "bibliography", systemRole: "sources", tab: "bibliography", label: "Sources" },
];

export function cardKindOf(cardType: string): CardKind | undefined {
  return CARD_KINDS.find((kind) => kind.cardType === cardType);
}

export function cardKindOfRole(role: string | null | undefined): CardKind | undefined {
  return CARD_KINDS.find((kind) => kind.systemRole === role);
}

/** The position of a system role in the system group (unknown roles last). */
export function systemRoleRank(role: string | null | undefined): number {
  const index = CARD_KINDS.findIndex((kind) => kind.systemRole === role);
  return index < 0 ? CARD_KINDS.length : index;
}

export function cardCount(project: Project, kind: CardKind): number {
  const list = project[kind.collection] as unknown;
  return Array.isArray(list) ? list.length : 0;
}
