import { createContext, useContext, type ReactNode } from "react";
import type { DialogService } from "../../lib/dialogs/dialogService";
import type { SaveStatusStore } from "../state/saveStatus";
import type { TreeOperations } from "../state/treeOperations";
import type { UndoNotices } from "../state/undoNotice";
import type { WorkspaceStore } from "../state/workspaceStore";
import type { Observable } from "../../lib/observable";
import type { DropTarget } from "../tree/optimisticMove";
import type { DeviceStore } from "../device/deviceStore";

export interface DragState {
  /** Nodes being dragged, or a project being dragged. */
  nodes: string[];
  projectId: string | null;
  /** The drop target on screen: a line before a node or project, or the inside highlight. */
  over: { kind: "before"; id: string } | { kind: "inside"; id: string | null } | { kind: "project-before"; id: string | null } | null;
}

export const NO_DRAG: DragState = { nodes: [], projectId: null, over: null };

export interface WorkspaceContextValue {
  store: WorkspaceStore;
  ops: TreeOperations;
  status: SaveStatusStore;
  undo: UndoNotices;
  dialogs: DialogService;
  drag: Observable<DragState>;
  openNewProject(): void;
  /** The device store of the signed-in account, when the page has one. */
  device?: DeviceStore | null;
  /** Starts the offline replay for this workspace; answers its stop. */
  startOffline?: (() => () => void) | null;
}

/** Opens the goal view of a project or of a node; a higher layer (the shell) provides it. */
export type GoalOpener = (target: { projectId: string } | { nodeId: string }) => void;
export const GoalOpenerContext = createContext<GoalOpener | null>(null);

/** Buttons a higher layer adds to the documents column's header (the import menu). */
export const DocumentsHeaderSlot = createContext<ReactNode>(null);

export const WorkspaceContext = createContext<WorkspaceContextValue | null>(null);

export function useWorkspace(): WorkspaceContextValue {
  const value = useContext(WorkspaceContext);
  if (!value) throw new Error("useWorkspace outside the workspace");
  return value;
}

export function dropTargetOf(over: DragState["over"]): DropTarget | null {
  if (!over) return null;
  if (over.kind === "before") return { targetDocumentId: over.id };
  if (over.kind === "inside") return { parentId: over.id };
  return null;
}
