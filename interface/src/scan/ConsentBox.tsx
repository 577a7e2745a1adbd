// The consent step before a large read: its words in the scan language
// (Italian, else English), as the model will be asked in that language.

import { consentWords, type ReadEstimate } from "./scanPrompts";
import "./scan.css";

export interface ConsentBoxProps {
  estimate: ReadEstimate;
  language: string;
  onProceed(): void;
  onCancel(): void;
}

export function ConsentBox({ estimate, language, onProceed, onCancel }: ConsentBoxProps) {
  const words = consentWords(estimate, language);
  return (
    <div className="penwold-scan-consent" role="dialog" aria-label={words.title}>
      <strong>{words.title}</strong>
      <p>{words.text}</p>
      <span className="penwold-scan-badge">{words.badge}</span>
      <div className="penwold-scan-consent-actions">
        <button type="button" className="penwold-button" onClick={onCancel}>
          {words.cancel}
        </button>
        <button type="button" className="penwold-button is-primary" onClick={onProceed}>
          {words.proceed}
        </button>
      </div>
    </div>
  );
}
