// The top bar's "Find & replace" for the open project, with its sheet.

import { useLingui } from "@lingui/react/macro";
import { useState } from "react";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import { FindReplaceSheet } from "../workspace/find/FindReplaceSheet";
import { useWorkspace } from "../workspace/ui/context";
import { useShell } from "./shellContext";

export function ProjectFind() {
  const { t } = useLingui();
  const { store, status, dialogs } = useWorkspace();
  const { api, log, actions } = useShell();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const [open, setOpen] = useState(false);
  const project = projects.find((p) => p.id === selection.projectId) ?? null;
  return (
    <>
      <button type="button" className="penwold-icon-button" aria-label={t`Find & replace`} title={t`Find & replace`} disabled={!project} onClick={() => setOpen((now) => !now)}>
        <Icon name="find" />
      </button>
      <FindReplaceSheet
        open={open && project !== null}
        project={project}
        selectedFolderId={selection.folderId}
        selectedDocumentIds={selection.selectedIds}
        api={api}
        confirm={(request) => dialogs.confirm(request)}
        status={status}
        log={log}
        onOpenChange={setOpen}
        onOpenOccurrence={(request) =>
          actions.revealExcerpt({ documentId: request.documentId, excerpt: request.excerpt, query: { text: request.query, ordinal: request.ordinal, caseSensitive: request.caseSensitive } })
        }
        onChanged={() => void store.reload(selection.projectId)}
      />
    </>
  );
}
