// The open document's content flow for the shell: one per workspace view. The
// logic lives in contentFlow.ts; this binds it to React and keeps the callbacks'
// identities stable for the editor.

import { useEffect, useMemo, useState } from "react";
import type { Api } from "../client/api";
import type { SaveStatusStore } from "../state/saveStatus";
import type { TreeOperations } from "../state/treeOperations";
import type { WorkspaceStore } from "../state/workspaceStore";
import { useObservable } from "../../lib/useObservable";
import { createContentFlow } from "./contentFlow";
import type { Timers, Visibility } from "../../lib/timers";
import type { EditorContent } from "./types";

export interface UseContentFlowDeps {
  store: WorkspaceStore;
  ops: TreeOperations;
  api: Api;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  /** Tests pass their own clock, timers and visibility. */
  timers?: Timers;
  visibility?: Visibility;
}

export function useContentFlow(deps: UseContentFlowDeps): EditorContent {
  const { store } = deps;
  // One logic object for the life of the workspace view (the store does not change under it).
  const [logic] = useState(() => createContentFlow(deps));
  useEffect(() => logic.start(), [logic]);

  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const cacheVersion = useObservable(logic.cache.version);
  const pulse = useObservable(logic.pulse);

  return useMemo(() => {
    const view = logic.view();
    return {
      document: view.document,
      isAwaitingContent: view.isAwaitingContent,
      selectedDocuments: view.selectedDocuments,
      connectorActivity: view.connectorActivity,
      onContentSaved: logic.onContentSaved,
      onContentParked: logic.onContentParked,
      ...(view.isBrief ? {} : { onConflictCopy: logic.onConflictCopy }),
      onChanged: logic.onChanged,
      onRename: logic.onRename,
    };
    // logic.view() reads the four observed values through the store and the logic; they are the memo's keys.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the rule cannot see reads through logic.view()
  }, [logic, projects, selection, cacheVersion, pulse]);
}
