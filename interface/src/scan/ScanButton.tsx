// "Scan" in the editor's toolbar: asks first when the document was read and
// nothing is selected, then hands the assistant the scan's prompt.

import { useLingui } from "@lingui/react/macro";
import type { ConfirmRequest } from "../lib/dialogs/dialogService";
import type { ProjectLanguage, ScanState } from "../workspace/records/types";
import { scanMarker } from "./scanState";
import "./scan.css";
import { passageQuestion, scanDisplayText, scanLanguage, scanPrompt, type ScanTarget } from "./scanPrompts";

/** A question handed to the assistant (a scan, or a question about a passage). */
export interface AssistantHandOff {
  prompt: string;
  displayText?: string;
  selectedText?: string;
  autoSend: boolean;
  reviewWithMemory?: boolean;
  language?: string;
}

export interface ScanRequest extends AssistantHandOff {
  prompt: string;
  displayText: string;
  selectedText?: string;
  autoSend: true;
  reviewWithMemory: true;
  language: string;
}

export interface ScanStart {
  selectedText: string;
  scanState: ScanState;
  isBrief: boolean;
  projectLanguage: ProjectLanguage;
  detectedLanguage: string | null;
  confirm(request: ConfirmRequest): Promise<boolean>;
  onReviewRequest(request: ScanRequest): void;
  words: { title: string; description: string; confirmLabel: string };
}

/** The scan's hand-over for the current selection and document; nothing when the writer declines. */
export async function startScan(input: ScanStart): Promise<ScanRequest | null> {
  const selected = input.selectedText.trim();
  if (input.scanState === "fresh" && selected === "") {
    const again = await input.confirm(input.words);
    if (!again) return null;
  }
  const target: ScanTarget = selected !== "" ? "selection" : input.isBrief ? "brief" : "document";
  const language = scanLanguage(input.projectLanguage, input.detectedLanguage);
  const request: ScanRequest = {
    prompt: scanPrompt(target, language),
    displayText: scanDisplayText(target, language),
    autoSend: true,
    reviewWithMemory: true,
    language,
    ...(selected !== "" ? { selectedText: selected } : {}),
  };
  input.onReviewRequest(request);
  return request;
}

/** "Ask about selection": the question in the composer with the passage attached; without one, just the panel. */
export function askAboutPassage(selection: string, language: string): AssistantHandOff {
  const text = selection.trim();
  if (text === "") return { prompt: "", autoSend: false };
  return { prompt: passageQuestion(language), displayText: "Question about selected text", selectedText: text, autoSend: false, language };
}

/** The question before reading a `fresh` document again. */
export function useRescanWords(): ScanStart["words"] {
  const { t } = useLingui();
  return {
    title: t`Penwold has already read this document`,
    description: t`Nothing has changed since the last Scan, so it would find the same things. Read it again anyway?`,
    confirmLabel: t`Scan again`,
  };
}

export function ScanButton(props: Omit<ScanStart, "words" | "selectedText"> & { selectedText(): string }) {
  const { t } = useLingui();
  const words = useRescanWords();
  const marker = scanMarker(props.scanState);
  const label = marker === "fresh" ? t`Scanned` : marker === "outdated" ? t`Scan out of date` : t`Never scanned`;
  return (
    <button
      type="button"
      className="penwold-editor-tool penwold-scan-button"
      data-scan-state={props.scanState}
      aria-label={t`Scan`}
      onClick={() => void startScan({ ...props, selectedText: props.selectedText(), words })}
    >
      {marker && <span className="penwold-scan-marker" data-state={marker} title={label} aria-hidden="true" />}
      {t`Scan`}
    </button>
  );
}
