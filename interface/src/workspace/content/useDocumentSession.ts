// Stand-in: the current document straight from the node, no cache, no pulse.
import { useMemo } from "react";
import type { Api } from "../client/api";
import type { SaveStatusStore } from "../state/saveStatus";
import type { WorkspaceStore } from "../state/workspaceStore";
import type { TreeOperations } from "../state/treeOperations";
import { nodeById } from "../tree/nodes";
import { useObservable } from "../ui/useObservable";
import type { DocumentSession } from "./types";

export interface DocumentSessionDeps {
  store: WorkspaceStore;
  ops: TreeOperations;
  api: Api;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
}

export function useDocumentSession({ store }: DocumentSessionDeps): DocumentSession {
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  return useMemo(() => {
    const project = projects.find((p) => p.id === selection.projectId);
    const node = project ? nodeById(project, selection.documentId) : undefined;
    const document = node && node.nodeKind === "document"
      ? {
          id: node.id,
          title: node.title,
          contentJson: node.contentJson ?? "",
          contentText: node.contentText ?? "",
          updatedAt: new Date(node.updatedAt),
          stats: node.stats,
          scanState: node.scanState,
          versionCount: node.versionCount,
          connectorActivity: node.connectorActivity ?? null,
          status: node.status,
        }
      : null;
    return {
      document,
      isAwaitingContent: false,
      selectedDocuments: [],
      connectorActivity: document?.connectorActivity ?? null,
      onContentSaved: () => undefined,
      onContentParked: () => undefined,
      onChanged: async () => undefined,
      onRename: async () => undefined,
    };
  }, [projects, selection]);
}
