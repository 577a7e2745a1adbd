import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import type { DocumentStatus } from "../../workspace/records/types";
import { useWorkspace } from "../../workspace/ui/context";
import { useShell } from "../shellContext";
import { sharedStatus, type DeskSubject } from "./deskModel";

const STATUSES: DocumentStatus[] = ["draft", "canon", "material"];

export function useStatusLabels(): Record<DocumentStatus, string> {
  const { t } = useLingui();
  return { draft: t`Draft`, canon: t`Canon`, material: t`Material (not exportable)` };
}

/** A grey dot (draft), a teal dot (canon) or an amber ring (material). */
export function StatusMark({ status }: { status: DocumentStatus }) {
  return <span className="penwold-status-mark" data-status={status} aria-hidden="true" />;
}

/** The Status view: one document's status, or the status several share. */
export function DeskStatus({ subject }: { subject: DeskSubject }) {
  const { t } = useLingui();
  const { store, status: saveStatus } = useWorkspace();
  const { api, log } = useShell();
  const labels = useStatusLabels();
  const project = subject.project;
  const nodes = subject.several.length > 1 ? subject.several : subject.document ? [subject.document] : [];
  const [shown, setShown] = useState<DocumentStatus | null>(null);
  const current = shown ?? sharedStatus(nodes);

  if (!project || nodes.length === 0) {
    return (
      <p className="penwold-pane-note">
        <Trans>Select a document to classify it.</Trans>
      </p>
    );
  }
  const setLocally = (ids: Set<string>, to: (id: string) => DocumentStatus) =>
    store.editProject(project.id, (p) => ({ ...p, documents: p.documents.map((n) => (ids.has(n.id) ? { ...n, status: to(n.id) } : n)) }));

  const choose = async (next: DocumentStatus) => {
    const before = new Map(nodes.map((n) => [n.id, n.status]));
    const ids = new Set(before.keys());
    setShown(next);
    setLocally(ids, () => next);
    try {
      if (nodes.length > 1) {
        await api.setNodesStatus([...ids], next);
        saveStatus.report("saved", "project", t`Saved status`);
      } else {
        await api.setNodeStatus(nodes[0]!.id, next);
      }
      setShown(null);
    } catch (error) {
      log("Could not change status", error);
      setLocally(ids, (id) => before.get(id) ?? "draft");
      setShown(null);
      if (nodes.length > 1) saveStatus.report("error", "project", t`Could not change status`);
    }
  };

  const several = nodes.length > 1;
  return (
    <section className="penwold-desk-section">
      <h3 className="penwold-desk-heading">{several ? t`Status of ${nodes.length} documents` : t`Status`}</h3>
      <label className="penwold-desk-field">
        <span className="penwold-visually-hidden">{t`Status`}</span>
        <select value={current ?? ""} onChange={(e) => e.target.value && void choose(e.target.value as DocumentStatus)}>
          {several && current === null && <option value="">{t`Mixed`}</option>}
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {labels[s]}
            </option>
          ))}
        </select>
      </label>
      {several && (
        <p className="penwold-desk-hint">
          <Trans>Picking one sets it on every selected document, replacing whatever each of them is now.</Trans>
        </p>
      )}
      {current === "material" && (
        <p className="penwold-desk-hint">
          <Trans>Material stays out of the manuscript export and out of the AI's project memory. The AI still reads it when you ask about it directly.</Trans>
        </p>
      )}
    </section>
  );
}
