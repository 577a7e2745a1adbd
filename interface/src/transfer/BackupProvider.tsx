// Dropbox backups in the workspace: the plain page requests for the Backup
// section, the daily trigger (the selected project's daily backup requested
// once it has stayed selected for 4 seconds, once per project for the page's
// life), and the export menu added to the documents column's header beside
// what is already there.

import { useContext, useEffect, useMemo, type ReactNode } from "react";
import { DocumentsHeaderSlot, useWorkspace } from "../workspace/ui/context";
import { useObservable } from "../lib/useObservable";
import { createDailyTrigger, dropboxRequests, type PageRequests } from "./dropboxBackup";
import { ExportMenu } from "./ExportMenu";

export function BackupProvider({ page, children }: { page: PageRequests; children: ReactNode }) {
  const { store } = useWorkspace();
  const selection = useObservable(store.selection);
  const requests = useMemo(() => dropboxRequests(page), [page]);
  const trigger = useMemo(() => createDailyTrigger((projectId) => void requests.autoBackup(projectId)), [requests]);
  const before = useContext(DocumentsHeaderSlot);

  useEffect(() => trigger.stop, [trigger]);
  useEffect(() => trigger.selected(selection.projectId ?? null), [trigger, selection.projectId]);

  return (
    <DocumentsHeaderSlot.Provider
      value={
        <>
          {before}
          <ExportMenu requests={requests} projectId={selection.projectId ?? null} />
        </>
      }
    >
      {children}
    </DocumentsHeaderSlot.Provider>
  );
}
