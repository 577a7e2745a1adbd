// The words of a scan: the prompt the model gets and the text the writer
// sees, by what is scanned and the scan language, and the consent box's
// numbers. These texts are sent to the model as written (not translated
// through the catalogue): the Italian ones are the Italian prompt.

import type { ProjectLanguage } from "../workspace/records/types";

export type ScanTarget = "selection" | "brief" | "document";

const ENGLISH_NAMES: Record<string, string> = {
  en: "English",
  fr: "French",
  es: "Spanish",
  de: "German",
  pt: "Portuguese",
};

/** The project language, or the detected one when the project's is `auto`. */
export function scanLanguage(projectLanguage: ProjectLanguage, detected: string | null): string {
  return projectLanguage === "auto" ? (detected ?? "auto") : projectLanguage;
}

export function scanPrompt(target: ScanTarget, language: string): string {
  if (language === "it") {
    const object = { selection: "questo passaggio selezionato", brief: "questo brief di progetto", document: "questo documento" }[target];
    return (
      `Scansiona ${object}. Rispondi in italiano in massimo 110 parole: una frase su cosa hai aggiornato nella memoria, ` +
      "una o due osservazioni utili, e una domanda finale per capire se voglio discutere un punto specifico o continuare a scrivere. " +
      "Suggerisci checklist, charter o ricerca solo se serve davvero."
    );
  }
  const object = { selection: "this selected passage", brief: "this project brief", document: "this document" }[target];
  const name = ENGLISH_NAMES[language];
  const rule = name ? `Reply in ${name}.` : "Reply in the language of the text.";
  return (
    `Scan ${object}. ${rule} Use at most 110 words: one sentence about what project memory was updated, ` +
    "one or two useful observations, and one final question asking whether I want to discuss a specific point or keep writing. " +
    "Suggest checklist, Charter, or research only when it is genuinely useful."
  );
}

export function scanDisplayText(target: ScanTarget, language: string): string {
  if (language === "it") return { selection: "Scan del passaggio...", brief: "Scan del project brief...", document: "Scan del documento..." }[target];
  return { selection: "Scanning this passage...", brief: "Scanning the project brief...", document: "Scanning this document..." }[target];
}

/** The question "Ask about selection" hands over. */
export function passageQuestion(language: string): string {
  return language === "it" ? "Che ne pensi di questo passaggio?" : "What do you think of this passage?";
}

/** The estimate's cost as the consent box writes it. */
export function formatCost(cost: number): string {
  if (cost < 0.0001) return "<$0.0001";
  if (cost < 0.01) return `~$${cost.toFixed(4)}`;
  return `~$${cost.toFixed(2)}`;
}

/** A whole number in the language's grouping, without decimals. */
export function formatCount(value: number, language: string): string {
  return new Intl.NumberFormat(language === "it" ? "it-IT" : "en-US", { maximumFractionDigits: 0 }).format(Math.round(value));
}

export interface ReadEstimate {
  scanCached: boolean;
  needsConsent: boolean;
  words: number;
  characters: number;
  estimatedTokens: number;
  estimatedCostUsd?: number;
}

/** The service's reply read leniently; null when it is not an estimate. */
export function readEstimate(raw: unknown): ReadEstimate | null {
  if (raw === null || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  const number = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    scanCached: r.scanCached === true,
    needsConsent: r.needsConsent === true,
    words: number(r.words),
    characters: number(r.characters),
    estimatedTokens: number(r.estimatedTokens),
    ...(typeof r.estimatedCostUsd === "number" ? { estimatedCostUsd: r.estimatedCostUsd } : {}),
  };
}

/** Whether the writer is asked first: a large read that is not kept already. */
export function asksConsent(estimate: ReadEstimate | null): boolean {
  return estimate !== null && !estimate.scanCached && estimate.needsConsent;
}

/** The consent box's words in the scan language (Italian, else English). */
export function consentWords(estimate: ReadEstimate, language: string) {
  const e = formatCount(estimate.words, language);
  const tokens = formatCount(estimate.estimatedTokens, language);
  const t = estimate.estimatedCostUsd === undefined ? tokens : `${tokens} (${formatCost(estimate.estimatedCostUsd)})`;
  const chars = formatCount(estimate.characters, language);
  if (language === "it")
    return {
      title: "Serve una lettura più ampia.",
      text: `Questo documento conta circa ${e} parole. Posso leggerlo per intero, ma richiederà un po' più di tempo e più token del solito: circa ${t} prima della risposta.`,
      badge: `${chars} caratteri`,
      proceed: "Procedi con Scan",
      cancel: "Annulla",
    };
  return {
    title: "This needs a broader read.",
    text: `This document is around ${e} words. I can read all of it, though it'll take a little longer and use more tokens than usual — about ${t} before I reply.`,
    badge: `${chars} chars`,
    proceed: "Proceed with Scan",
    cancel: "Cancel",
  };
}

/** Words of a text: runs of non-space characters. */
export function wordCount(text: string): number {
  return text.split(/\s+/).filter((w) => w !== "").length;
}
