import { Trans, useLingui } from "@lingui/react/macro";
import { useState, type KeyboardEvent } from "react";
import { useAssistant } from "./context";

export interface CollapsedBarProps {
  onExpand(): void;
  /** Opens the panel and sends the question over the ask route. */
  onAsk(question: string): void;
}

/** The closed panel at the foot of the right column: a field that asks over the ask route. */
export function CollapsedBar({ onExpand, onAsk }: CollapsedBarProps) {
  const { t } = useLingui();
  const { openSettings } = useAssistant();
  const [draft, setDraft] = useState("");
  const send = () => {
    const question = draft.trim();
    if (question === "") return;
    setDraft("");
    onAsk(question);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  };
  return (
    <div className="penwold-chat-bar">
      <div className="penwold-chat-bar-head">
        <span className="penwold-chat-title">
          <Trans>Penwold AI</Trans>
        </span>
        <button type="button" className="penwold-icon-button" aria-label={t`AI settings`} title={t`AI settings`} onClick={openSettings}>
          ⚙
        </button>
        <button type="button" className="penwold-icon-button" aria-label={t`Expand Penwold AI`} title={t`Expand Penwold AI`} onClick={onExpand}>
          ▴
        </button>
      </div>
      <div className="penwold-chat-field">
        <textarea rows={2} value={draft} aria-label={t`Write to Penwold...`} placeholder={t`Write to Penwold...`} onChange={(event) => setDraft(event.target.value)} onKeyDown={onKeyDown} />
        <button type="button" className="penwold-button penwold-button-primary" disabled={draft.trim() === ""} onClick={send}>
          <Trans>Send message</Trans>
        </button>
      </div>
    </div>
  );
}
