import { Trans, useLingui } from "@lingui/react/macro";
import { useContext, useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import type { DocumentNode, Project } from "../records/types";
import { isSystemFolder, nodeById } from "../tree/nodes";
import { readingOrder, type ReadingEntry } from "../tree/readingOrder";
import { clickDocument } from "../tree/selection";
import { DocumentsHeaderSlot, NO_DRAG, dropTargetOf, useWorkspace, type DragState } from "./context";
import { GoalButton, activeGoal } from "./GoalButton";
import { Icon } from "../../lib/icons";
import { useObservable } from "../../lib/useObservable";

const STATUS_LABEL: Record<DocumentNode["status"], string> = {
  draft: "Draft",
  canon: "Canon",
  material: "Material (not exportable)",
};

export function DocumentsColumn() {
  const { store, ops, drag } = useWorkspace();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const placeholders = useObservable(ops.placeholders);
  const dragState = useObservable(drag);
  const headerExtra = useContext(DocumentsHeaderSlot);
  const { t } = useLingui();
  const project = projects.find((p) => p.id === selection.projectId);
  const folder = nodeById(project, selection.folderId);
  const systemFolder = folder !== undefined && isSystemFolder(folder);
  const entries = project && !systemFolder ? readingOrder(project, folder?.id ?? null) : [];
  const pending = placeholders[folder?.id ?? ""] ?? 0;

  const dropAt = (event: DragEvent, over: DragState["over"]) => {
    const state = drag.get();
    if (state.nodes.length === 0) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type === "drop") {
      drag.set(NO_DRAG);
      const target = dropTargetOf(over);
      if (target) void ops.moveNodes(state.nodes, target);
    } else if (JSON.stringify(state.over) !== JSON.stringify(over)) {
      drag.set({ ...state, over });
    }
  };
  const endZone = { kind: "inside", id: folder?.id ?? null } as const;
  const endActive = dragState.nodes.length > 0 && dragState.over?.kind === "inside" && dragState.over.id === endZone.id;

  return (
    <section className="penwold-documents" aria-label={t`Documents`}>
      <div className="penwold-column-head" data-window-drag-region="">
        <h2 className="penwold-column-title">
          <Trans>Documents</Trans>
        </h2>
        {project && (
          <span className="penwold-head-buttons">
            <GoalButton name={project.name} goal={activeGoal(project.writingGoals, "project")} nodes={project.documents} target={{ projectId: project.id }} header />
            {headerExtra}
            <button type="button" className="penwold-icon-button" aria-label={t`Create folder`} title={t`Create folder`} onClick={() => void ops.newFolderHere()}>
              <Icon name="folder" />
            </button>
            <button type="button" className="penwold-icon-button" aria-label={t`Create document`} title={t`Create document`} onClick={() => void ops.newDocumentHere()}>
              <Icon name="plus" />
            </button>
          </span>
        )}
      </div>
      {project && (
        <div
          className={`penwold-heading-field${entries.length === 0 && endActive ? " is-drop-inside" : ""}`}
          onDragOver={entries.length === 0 && !systemFolder ? (event) => dropAt(event, endZone) : undefined}
          onDrop={entries.length === 0 && !systemFolder ? (event) => dropAt(event, endZone) : undefined}
        >
          <HeadingField key={folder?.id ?? project.id} project={project} folder={folder} />
        </div>
      )}
      {!project ? (
        <p className="penwold-empty">
          <Trans>Create or select a project to begin.</Trans>
        </p>
      ) : systemFolder ? (
        <p className="penwold-empty">
          <Trans>Create profile documents from the matching project cards.</Trans>
        </p>
      ) : (
        <>
          <ul className="penwold-document-list" aria-label={t`Documents`}>
            {entries.map((entry) => (
              <EntryRow key={entry.node.id} project={project} entry={entry} dropAt={dropAt} />
            ))}
            {Array.from({ length: pending }, (_, i) => (
              <li key={`placeholder-${i}`} className="penwold-doc-row penwold-placeholder" aria-hidden="true">
                <span className="penwold-placeholder-bar" />
                <span className="penwold-placeholder-bar penwold-placeholder-short" />
              </li>
            ))}
          </ul>
          {entries.length === 0 && pending === 0 && (
            <div className="penwold-empty">
              <p>
                <Trans>No documents here yet.</Trans>
              </p>
              <button type="button" className="penwold-button" onClick={() => void ops.newDocumentHere()}>
                <Trans>New document</Trans>
              </button>
            </div>
          )}
          <div
            className={`penwold-end-zone${endActive ? " is-drop-inside" : ""}`}
            data-testid="documents-end-zone"
            onDragOver={(event) => dropAt(event, endZone)}
            onDrop={(event) => dropAt(event, endZone)}
          />
        </>
      )}
    </section>
  );
}

function HeadingField({ project, folder }: { project: Project; folder: DocumentNode | undefined }) {
  const { ops } = useWorkspace();
  const { t } = useLingui();
  const original = folder ? folder.title : project.name;
  const [text, setText] = useState(original);
  const restoring = useRef(false);
  useEffect(() => setText(original), [original, folder?.id, project.id]);
  const disabled = folder !== undefined && isSystemFolder(folder);
  return (
    <input
      className="penwold-heading-input"
      aria-label={folder ? t`Folder title` : t`Project name`}
      value={text}
      disabled={disabled}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          event.currentTarget.blur();
        } else if (event.key === "Escape") {
          event.preventDefault();
          restoring.current = true;
          setText(original);
          event.currentTarget.blur();
        }
      }}
      onBlur={() => {
        const value = restoring.current ? original : text.trim();
        restoring.current = false;
        if (value === "" || value === original) {
          setText(original);
          return;
        }
        if (folder) void ops.renameFolder(folder.id, value);
        else void ops.renameProject(project.id, value);
      }}
    />
  );
}

function EntryRow({ project, entry, dropAt }: { project: Project; entry: ReadingEntry; dropAt(event: DragEvent, over: DragState["over"]): void }) {
  const { store, ops, drag } = useWorkspace();
  const selection = useObservable(store.selection);
  const dragState = useObservable(drag);
  const { t } = useLingui();
  const node = entry.node;

  if (entry.kind === "section") {
    const inside = dragState.over?.kind === "inside" && dragState.over.id === node.id;
    return (
      <li
        className={`penwold-section${inside ? " is-drop-inside" : ""}`}
        style={{ paddingLeft: `${12 + entry.depth * 12}px` }}
        onDragOver={(event) => dropAt(event, { kind: "inside", id: node.id })}
        onDrop={(event) => dropAt(event, { kind: "inside", id: node.id })}
      >
        <Icon name="folder" />
        <span className="penwold-section-title">{node.title}</span>
        {entry.documentCount > 0 && <span className="penwold-count">{entry.documentCount}</span>}
      </li>
    );
  }

  const current = selection.documentId === node.id;
  const inMulti = selection.selectedIds.includes(node.id);
  const before = dragState.over?.kind === "before" && dragState.over.id === node.id;
  const title = node.title;
  const click = (event: MouseEvent | KeyboardEvent) => {
    const keys = { toggle: event.metaKey || event.ctrlKey, range: event.shiftKey };
    store.selection.set((s) => clickDocument(s, project, node.id, keys));
  };
  return (
    <li
      className={`penwold-doc-row${current ? " is-current" : ""}${inMulti ? " is-selected" : ""}${node.status === "material" ? " is-material" : ""}${before ? " penwold-drop-line" : ""}`}
      style={{ paddingLeft: `${entry.depth * 12}px` }}
      data-document-id={node.id}
      draggable
      onDragStart={(event) => {
        event.dataTransfer.effectAllowed = "move";
        event.dataTransfer.setData("text/plain", node.title);
        const s = store.selection.get();
        drag.set({ nodes: s.selectedIds.includes(node.id) ? [...s.selectedIds] : [node.id], projectId: null, over: null });
      }}
      onDragEnd={() => drag.set(NO_DRAG)}
      onDragOver={(event) => dropAt(event, { kind: "before", id: node.id })}
      onDrop={(event) => dropAt(event, { kind: "before", id: node.id })}
    >
      <div
        role="button"
        tabIndex={0}
        className="penwold-row-main penwold-doc-main"
        aria-pressed={inMulti}
        aria-current={current ? "true" : undefined}
        onClick={click}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            click(event);
          }
        }}
      >
        <span className="penwold-doc-title-line">
          <span className={`penwold-status-dot penwold-status-${node.status}`} title={STATUS_LABEL[node.status]} aria-label={STATUS_LABEL[node.status]} role="img" />
          <span className="penwold-row-title">{title}</span>
        </span>
        {node.preview && (
          <span className="penwold-doc-preview">
            {node.scanState !== "empty" && (
              <span
                className="penwold-scan-mark"
                data-scan-state={node.scanState === "fresh" || node.scanState === "outdated" ? node.scanState : "never_scanned"}
                title={node.scanState === "fresh" ? t`Scanned` : node.scanState === "outdated" ? t`Scan out of date` : t`Never scanned`}
                aria-label={node.scanState === "fresh" ? t`Scanned` : node.scanState === "outdated" ? t`Scan out of date` : t`Never scanned`}
                role="img"
              />
            )}
            {node.preview}
          </span>
        )}
      </div>
      <span className="penwold-row-actions">
        <GoalButton name={title} goal={activeGoal(node.writingGoals, "document")} nodes={[node]} target={{ nodeId: node.id }} />
        <button type="button" className="penwold-row-action" aria-label={t`Duplicate document`} title={t`Duplicate document`} onClick={() => void ops.duplicate(node.id)}>
          <Icon name="copy" />
        </button>
        <button type="button" className="penwold-row-action" aria-label={t`Delete document`} title={t`Delete document`} onClick={() => void ops.trashNode(node.id)}>
          <Icon name="trash" />
        </button>
      </span>
    </li>
  );
}
