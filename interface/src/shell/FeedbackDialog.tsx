import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { feedbackContext, sendFeedback, type FeedbackOutcome, type FeedbackType, type FeedbackWorkspace } from "./feedback";
import { useFocusTrap } from "../lib/dialogs/focusTrap";

export interface FeedbackDialogProps {
  onClose(): void;
  /** What the workspace shows right now, for the technical context. */
  workspace(): FeedbackWorkspace;
  fetch: typeof fetch;
  token(): Promise<string | null>;
}

export function FeedbackDialog({ onClose, workspace, fetch, token }: FeedbackDialogProps) {
  const { t } = useLingui();
  const [type, setType] = useState<FeedbackType>("bug");
  const [message, setMessage] = useState("");
  const [include, setInclude] = useState(true);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<FeedbackOutcome | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const form = useRef<HTMLFormElement>(null);
  useFocusTrap(form);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    field.current?.focus();
    return () => before?.focus();
  }, []);

  // Escape closes, wherever the focus went (the send button disables itself after a send).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [busy, onClose]);

  const types: [FeedbackType, string][] = [
    ["bug", t`Bug`],
    ["idea", t`Idea`],
    ["confusing", t`Confusing`],
    ["other", t`Other`],
  ];

  const submit = async () => {
    if (busy || message.trim() === "") return;
    setBusy(true);
    setOutcome(null);
    const result = await sendFeedback({ type, message, context: feedbackContext(include, workspace()) }, { fetch, token });
    setBusy(false);
    setOutcome(result);
    if (result.kind === "sent") setMessage("");
  };

  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && !busy && onClose()}>
      <form
        ref={form}
        className="penwold-dialog penwold-feedback"
        role="dialog"
        aria-modal="true"
        aria-labelledby="penwold-feedback-title"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <h2 id="penwold-feedback-title" className="penwold-dialog-title">
          <Trans>Tell us what happened</Trans>
        </h2>
        <p className="penwold-dialog-description">
          <Trans>A bug, a rough edge, or an idea. Penwold sends technical context only — never your manuscript text.</Trans>
        </p>
        <fieldset className="penwold-field penwold-feedback-types">
          <legend className="penwold-field-label">
            <Trans>Type</Trans>
          </legend>
          <div className="penwold-segmented">
            {types.map(([value, label]) => (
              <label key={value} className={`penwold-segment${type === value ? " is-on" : ""}`}>
                <input type="radio" name="penwold-feedback-type" value={value} checked={type === value} onChange={() => setType(value)} />
                {label}
              </label>
            ))}
          </div>
        </fieldset>
        <label className="penwold-field">
          <span className="penwold-field-label">
            <Trans>Message</Trans>
          </span>
          <textarea
            ref={field}
            className="penwold-field-input"
            rows={5}
            value={message}
            placeholder={t`What happened, or what would make Penwold better?`}
            onChange={(event) => setMessage(event.target.value)}
          />
        </label>
        <label className="penwold-check">
          <input type="checkbox" checked={include} onChange={(event) => setInclude(event.target.checked)} />
          <span>
            <span className="penwold-check-label">
              <Trans>Include technical context</Trans>
            </span>
            <span className="penwold-check-note">
              <Trans>Browser, viewport, app URL, project/document IDs and titles.</Trans>
            </span>
          </span>
        </label>
        {outcome && (
          <p className={`penwold-feedback-reply${outcome.kind === "failed" ? " is-error" : ""}`} role={outcome.kind === "failed" ? "alert" : "status"}>
            {outcome.kind === "sent" ? (
              outcome.delivered ? (
                <Trans>Feedback sent. Thank you.</Trans>
              ) : (
                <Trans>Feedback captured locally. Configure email delivery to receive it in your inbox.</Trans>
              )
            ) : (
              (outcome.error ?? <Trans>Could not send feedback</Trans>)
            )}
          </p>
        )}
        <div className="penwold-dialog-actions penwold-feedback-actions">
          <span className="penwold-footnote">
            <Trans>We read everything.</Trans>
          </span>
          <button type="button" className="penwold-button" onClick={onClose} disabled={busy}>
            <Trans>Close</Trans>
          </button>
          <button type="submit" className="penwold-button penwold-button-primary" disabled={busy || message.trim() === ""}>
            {busy ? <Trans>Sending...</Trans> : <Trans>Send feedback</Trans>}
          </button>
        </div>
      </form>
    </div>
  );
}
