// "Scan" in the editor's toolbar: asks first when the document was read and
// nothing is selected, then hands the assistant the scan's prompt.

import { useLingui } from "@lingui/react/macro";
import type { ConfirmRequest } from "../lib/dialogs/dialogService";
import type { ProjectLanguage, ScanState } from "../workspace/records/types";
import { scanDisplayText, scanLanguage, scanPrompt, type ScanTarget } from "./scanPrompts";

export interface ScanRequest {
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

export function ScanButton(props: Omit<ScanStart, "words" | "selectedText"> & { selectedText(): string }) {
  const { t } = useLingui();
  const words = {
    title: t`Penwold has already read this document`,
    description: t`Nothing has changed since the last Scan, so it would find the same things. Read it again anyway?`,
    confirmLabel: t`Scan again`,
  };
  return (
    <button
      type="button"
      className="penwold-editor-tool penwold-scan-button"
      onClick={() => void startScan({ ...props, selectedText: props.selectedText(), words })}
    >
      {t`Scan`}
    </button>
  );
}
