// Dropbox backups in the workspace: the plain page requests for the Backup
// section, the daily trigger (the selected project's daily backup requested
// once it has stayed selected for 4 seconds, once per project for the page's
// life), and the Backup section added to the export menu.

import { useEffect, useMemo, type ReactNode } from "react";
import { useWorkspace } from "../workspace/ui/context";
import { useObservable } from "../lib/useObservable";
import { isNativeMode } from "../native/host";
import { BackupSection } from "./BackupSection";
import { createDailyTrigger, dropboxRequests, type PageRequests } from "./dropboxBackup";
import { ExportMenuExtras } from "./exportMenuExtras";

export function BackupProvider({ page, children }: { page: PageRequests; children: ReactNode }) {
  const { store } = useWorkspace();
  const selection = useObservable(store.selection);
  const requests = useMemo(() => dropboxRequests(page), [page]);
  const trigger = useMemo(() => createDailyTrigger((projectId) => void requests.autoBackup(projectId)), [requests]);

  useEffect(() => trigger.stop, [trigger]);
  useEffect(() => trigger.selected(selection.projectId ?? null), [trigger, selection.projectId]);

  return (
    <ExportMenuExtras.Provider value={<BackupSection requests={requests} projectId={selection.projectId ?? null} connectElsewhere={isNativeMode()} />}>
      {children}
    </ExportMenuExtras.Provider>
  );
}
