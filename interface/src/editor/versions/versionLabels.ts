// How a version is named and described in the menu and the side sheet.

import { t } from "@lingui/core/macro";
import type { DocumentVersion } from "../../workspace/records/types";
import { groupDigits } from "../stats/textStats";

export function versionName(version: Pick<DocumentVersion, "kind" | "summary">): string {
  if (version.kind === "auto") return t`Autosave`;
  if (version.kind === "agent") return t`Before a connector edit`;
  return version.summary?.trim() ? version.summary : t`Untitled version`;
}

export function versionBadge(version: Pick<DocumentVersion, "kind">): string | null {
  if (version.kind === "auto") return t`Auto`;
  if (version.kind === "agent") return t`Connector`;
  return null;
}

/** Two-digit day, month, hour and minute in the system's regional format. */
export function versionTime(createdAt: DocumentVersion["createdAt"]): string {
  const at = createdAt instanceof Date ? createdAt : new Date(String(createdAt));
  if (Number.isNaN(at.getTime())) return "";
  return new Intl.DateTimeFormat(undefined, { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit" }).format(at);
}

/** The menu line: "{0} · {1} words". */
export function versionLine(version: Pick<DocumentVersion, "createdAt" | "wordCount">): string {
  return t`${versionTime(version.createdAt)} · ${groupDigits(Number(version.wordCount) || 0)} words`;
}

/** The sheet's description, with the figures once the version's text is loaded. */
export function versionDescription(version: Pick<DocumentVersion, "kind" | "createdAt">, figures: { words: number; chars: number } | null): string {
  const lead = version.kind === "auto" ? t`Automatic version · ` : version.kind === "agent" ? t`The text as it stood before an assistant wrote through the connector · ` : "";
  if (!figures) return lead.replace(/ · $/, "");
  return lead + t`${versionTime(version.createdAt)} · ${groupDigits(figures.words)} words · ${groupDigits(figures.chars)} chars`;
}
