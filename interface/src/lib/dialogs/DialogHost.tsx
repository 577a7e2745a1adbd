import { Trans } from "@lingui/react/macro";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { DialogService, PendingDialog } from "./dialogService";
import { useFocusTrap } from "./focusTrap";

/** Shows the pending confirm or prompt of the dialog service. */
export function DialogHost({ service }: { service: DialogService }) {
  const pending = useSyncExternalStore(service.subscribe, service.pending);
  if (!pending) return null;
  return <DialogView key={pending.key} pending={pending} />;
}

function DialogView({ pending }: { pending: PendingDialog }) {
  const [text, setText] = useState(pending.kind === "prompt" ? (pending.request.defaultValue ?? "") : "");
  const first = useRef<HTMLInputElement & HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  useEffect(() => {
    // Focus goes back where it was when the dialog closes.
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    first.current?.focus();
    return () => before?.focus();
  }, []);
  const { request } = pending;
  const cancel = () => (pending.kind === "confirm" ? pending.answer(false) : pending.answer(null));
  const confirm = () => (pending.kind === "confirm" ? pending.answer(true) : pending.answer(text));
  const destructive = pending.kind === "confirm" && pending.request.destructive === true;
  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && cancel()}>
      <div
        ref={box}
        className="penwold-dialog penwold-dialog-small"
        role={pending.kind === "confirm" ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-labelledby="penwold-dialog-title"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            cancel();
          }
        }}
      >
        <h2 id="penwold-dialog-title" className="penwold-dialog-title">
          {request.title}
        </h2>
        {request.description && <p className="penwold-dialog-description">{request.description}</p>}
        {pending.kind === "prompt" && (
          <input
            ref={first}
            className="penwold-field-input"
            value={text}
            placeholder={pending.request.placeholder}
            aria-label={request.title}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                confirm();
              }
            }}
          />
        )}
        <div className="penwold-dialog-actions">
          <button type="button" className="penwold-button" onClick={cancel} ref={pending.kind === "confirm" && destructive ? first : undefined}>
            {request.cancelLabel ?? <Trans>Cancel</Trans>}
          </button>
          <button
            type="button"
            className={destructive ? "penwold-button penwold-button-danger" : "penwold-button penwold-button-primary"}
            onClick={confirm}
            ref={pending.kind === "confirm" && !destructive ? first : undefined}
          >
            {request.confirmLabel ?? (pending.kind === "confirm" ? <Trans>Confirm</Trans> : <Trans>OK</Trans>)}
          </button>
        </div>
      </div>
    </div>
  );
}
