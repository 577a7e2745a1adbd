import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import type { ProjectKind } from "../records/types";
import { useFocusTrap } from "../../lib/dialogs/focusTrap";

export const PROJECT_KINDS: ProjectKind[] = ["fiction", "nonfiction", "script", "comic", "game", "other"];

export function useKindLabel() {
  const { t } = useLingui();
  return (kind: ProjectKind): string =>
    ({ fiction: t`Fiction`, nonfiction: t`Non-fiction`, script: t`Script`, comic: t`Comic`, game: t`Game`, other: t`Other` })[kind];
}

export interface NewProjectDialogProps {
  open: boolean;
  onClose(): void;
  onCreate(input: { name: string; kind: ProjectKind; brief: string }): Promise<unknown>;
}

export function NewProjectDialog({ open, onClose, onCreate }: NewProjectDialogProps) {
  const { t } = useLingui();
  const kindLabel = useKindLabel();
  const [name, setName] = useState("");
  const [kind, setKind] = useState<ProjectKind>("fiction");
  const [brief, setBrief] = useState("");
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const form = useRef<HTMLFormElement>(null);
  useFocusTrap(form, open);
  useEffect(() => {
    if (open) nameField.current?.focus();
  }, [open]);
  if (!open) return null;

  const reset = () => {
    setName("");
    setKind("fiction");
    setBrief("");
    setBusy(false);
  };
  const close = () => {
    if (busy) return;
    reset();
    onClose();
  };
  const submit = async () => {
    if (busy || name.trim() === "") return;
    setBusy(true);
    try {
      await onCreate({ name: name.trim(), kind, brief: brief.trim() });
    } finally {
      reset();
      onClose();
    }
  };

  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <form
        ref={form}
        className="penwold-dialog penwold-new-project"
        role="dialog"
        aria-modal="true"
        aria-labelledby="penwold-new-project-title"
        onKeyDown={(event) => event.key === "Escape" && close()}
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <p className="penwold-eyebrow">
          <Trans>New project</Trans>
        </p>
        <h2 id="penwold-new-project-title" className="penwold-dialog-title">
          <Trans>Start a project</Trans>
        </h2>
        <p className="penwold-dialog-description">
          <Trans>Give Penwold enough shape to create a quiet workspace and a first brief.</Trans>
        </p>
        <label className="penwold-field">
          <span className="penwold-field-label">
            <Trans>Project name</Trans>
          </span>
          <input
            ref={nameField}
            className="penwold-field-input"
            value={name}
            placeholder={t`Example: The City Without Echoes`}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <label className="penwold-field">
          <span className="penwold-field-label">
            <Trans>Project kind</Trans>
          </span>
          <select className="penwold-field-input" value={kind} onChange={(event) => setKind(event.target.value as ProjectKind)}>
            {PROJECT_KINDS.map((value) => (
              <option key={value} value={value}>
                {kindLabel(value)}
              </option>
            ))}
          </select>
        </label>
        <label className="penwold-field">
          <span className="penwold-field-label">
            <Trans>Starting brief</Trans>
          </span>
          <textarea
            className="penwold-field-input"
            rows={7}
            value={brief}
            placeholder={t`A few lines about the idea, world, promise, conflict, audience, or anything you already know.`}
            onChange={(event) => setBrief(event.target.value)}
          />
        </label>
        <p className="penwold-footnote">
          <Trans>Saved as the Project Brief. You can rewrite it later.</Trans>
        </p>
        <div className="penwold-dialog-actions">
          <button type="button" className="penwold-button" onClick={close} disabled={busy}>
            <Trans>Cancel</Trans>
          </button>
          <button type="submit" className="penwold-button penwold-button-primary" disabled={busy || name.trim() === ""}>
            {busy ? <Trans>Creating...</Trans> : <Trans>Create project</Trans>}
          </button>
        </div>
      </form>
    </div>
  );
}
