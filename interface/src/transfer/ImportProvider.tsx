// The import's place on the page: the importer over the workspace, the two
// hidden pickers, the header menu handed to the documents column, the drop
// overlay over the whole window and the import error dialog.

import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Api } from "../workspace/client/api";
import { DocumentsHeaderSlot, useWorkspace } from "../workspace/ui/context";
import { isSystemFolder, nodeById } from "../workspace/tree/nodes";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import { dragHasFiles, droppedFiles, pickedFiles } from "./collect";
import { createDropOverlay } from "./dropOverlay";
import { createImporter, prepareFiles, type ImportDialog, type ImportFile } from "./importFlow";
import "./transfer.css";

export const IMPORT_ACCEPT =
  ".md,.markdown,.mdown,.mkdn,.txt,.docx,.zip,text/markdown,text/plain,application/zip,application/vnd.openxmlformats-officedocument.wordprocessingml.document";

export function ImportProvider({ api, log, children }: { api: Pick<Api, "importProjectArchive">; log(line: string, error?: unknown): void; children: ReactNode }) {
  const { store, ops, status } = useWorkspace();
  const [dialog, setDialog] = useState<ImportDialog | null>(null);
  const overlay = useMemo(() => createDropOverlay(), []);
  const importer = useMemo(() => createImporter({ store, ops, status, api, log, showError: setDialog }), [store, ops, status, api, log]);
  const filesInput = useRef<HTMLInputElement>(null);
  const folderInput = useRef<HTMLInputElement>(null);
  const showing = useObservable(overlay.visible);

  const run = async (files: ImportFile[], keepRoots: boolean) => {
    try {
      await importer.run(prepareFiles(files, keepRoots));
    } finally {
      // The same file can be chosen again.
      if (filesInput.current) filesInput.current.value = "";
      if (folderInput.current) folderInput.current.value = "";
    }
  };
  const runRef = useRef(run);
  runRef.current = run;

  useEffect(() => {
    const onDrag = (event: DragEvent) => {
      if (!dragHasFiles(event.dataTransfer)) return;
      event.preventDefault();
      overlay.dragged();
    };
    const onLeave = (event: DragEvent) => {
      if (event.relatedTarget === null) overlay.hide();
    };
    const onDrop = (event: DragEvent) => {
      overlay.hide();
      if (!event.dataTransfer || !dragHasFiles(event.dataTransfer)) return;
      event.preventDefault();
      void droppedFiles(event.dataTransfer).then(({ files, keepRoots }) => runRef.current(files, keepRoots));
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") overlay.hide();
    };
    const hide = () => overlay.hide();
    window.addEventListener("dragenter", onDrag);
    window.addEventListener("dragover", onDrag);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    window.addEventListener("dragend", hide);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("dragenter", onDrag);
      window.removeEventListener("dragover", onDrag);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
      window.removeEventListener("dragend", hide);
      window.removeEventListener("keydown", onKey);
      overlay.hide();
    };
  }, [overlay]);

  useEffect(() => {
    if (dialog) overlay.hide();
  }, [dialog, overlay]);

  const menu = (
    <ImportMenu
      importer={importer}
      onFiles={() => filesInput.current?.click()}
      onFolder={() => folderInput.current?.click()}
    />
  );
  return (
    <DocumentsHeaderSlot.Provider value={menu}>
      {children}
      <input ref={filesInput} type="file" multiple accept={IMPORT_ACCEPT} hidden data-testid="import-files-input" onChange={(event) => void run(pickedFiles(event.target.files), false)} />
      <input
        ref={folderInput}
        type="file"
        hidden
        data-testid="import-folder-input"
        {...{ webkitdirectory: "", directory: "" }}
        onChange={(event) => void run(pickedFiles(event.target.files), true)}
      />
      {showing && (
        <div className="penwold-import-overlay" aria-hidden="true">
          <p>
            <Trans>Drop Markdown, DOCX, text, or ZIP to import</Trans>
          </p>
        </div>
      )}
      {dialog && <ImportErrorDialog dialog={dialog} onClose={() => setDialog(null)} onRetry={() => { setDialog(null); filesInput.current?.click(); }} />}
    </DocumentsHeaderSlot.Provider>
  );
}

function ImportMenu({ importer, onFiles, onFolder }: { importer: ReturnType<typeof createImporter>; onFiles(): void; onFolder(): void }) {
  const { t } = useLingui();
  const { store } = useWorkspace();
  const selection = useObservable(store.selection);
  const projects = useObservable(store.projects);
  const busy = useObservable(importer.gate.running) !== null;
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const project = projects.find((p) => p.id === selection.projectId);
  const folder = nodeById(project, selection.folderId);
  const disabled = !project || busy || (folder !== undefined && isSystemFolder(folder));

  useEffect(() => {
    if (!open) return;
    const onDown = (event: PointerEvent) => {
      if (box.current && event.target instanceof Node && !box.current.contains(event.target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const label = t`Import Markdown, DOCX, text, Ulysses text, folder, or ZIP`;
  const choose = (pick: () => void) => {
    setOpen(false);
    pick();
  };
  return (
    <span className="penwold-import-menu" ref={box}>
      <button type="button" className="penwold-icon-button" aria-label={label} title={label} aria-haspopup="menu" aria-expanded={open} disabled={disabled} onClick={() => setOpen((was) => !was)}>
        <Icon name="importFiles" />
      </button>
      {open && !disabled && (
        <div className="penwold-menu penwold-import-menu-list" role="menu" aria-label={label}>
          <button type="button" className="penwold-menu-item" role="menuitem" onClick={() => choose(onFiles)}>
            <Trans>Files or ZIP</Trans>
          </button>
          <button type="button" className="penwold-menu-item" role="menuitem" onClick={() => choose(onFolder)}>
            <Trans>Folder</Trans>
          </button>
        </div>
      )}
    </span>
  );
}

function ImportErrorDialog({ dialog, onClose, onRetry }: { dialog: ImportDialog; onClose(): void; onRetry(): void }) {
  const { t } = useLingui();
  const retry = useRef<HTMLButtonElement>(null);
  useEffect(() => retry.current?.focus(), []);
  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div
        className="penwold-dialog penwold-dialog-small penwold-import-error"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="penwold-import-error-title"
        aria-describedby="penwold-import-error-message"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            onClose();
          }
        }}
      >
        <button type="button" className="penwold-icon-button penwold-import-error-close" aria-label={t`Close import error`} onClick={onClose}>
          <Icon name="close" />
        </button>
        <h2 id="penwold-import-error-title" className="penwold-dialog-title">
          {dialog.title}
        </h2>
        <p id="penwold-import-error-message" className="penwold-dialog-description">
          {dialog.message}
        </p>
        {dialog.detail && <pre className="penwold-import-error-detail">{dialog.detail}</pre>}
        <div className="penwold-dialog-actions">
          <button ref={retry} type="button" className="penwold-button penwold-button-primary" onClick={onRetry}>
            <Trans>Try another file</Trans>
          </button>
        </div>
      </div>
    </div>
  );
}
