import { Plural, Trans, useLingui } from "@lingui/react/macro";
import type { DragEvent } from "react";
import { cardCount, cardKindOfRole, systemRoleRank } from "../records/cardKinds";
import type { DocumentNode, Project } from "../records/types";
import { BRIEF_TITLES, childrenOf, isBrief, isSystemFolder, subtreeIds } from "../tree/nodes";
import { readingOrder } from "../tree/readingOrder";
import { selectFolder, selectProject, toggleFolderDocuments } from "../tree/selection";
import { NO_DRAG, dropTargetOf, useWorkspace } from "./context";
import { GoalButton, activeGoal } from "./GoalButton";
import { Icon } from "../../lib/icons";
import { useObservable } from "../../lib/useObservable";

/** The brief's state mark: final, draft or empty. */
function briefState(project: Project): "final" | "draft" | "empty" {
  const brief = project.documents.find(isBrief);
  if (!brief || (brief.preview ?? "").trim() === "") return "empty";
  return brief.status === "canon" ? "final" : "draft";
}

export function LibraryColumn() {
  const { store, ops, drag, openNewProject } = useWorkspace();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const dragState = useObservable(drag);
  const { t } = useLingui();

  const onProjectDragOver = (event: DragEvent<HTMLLIElement>, index: number, project: Project) => {
    const state = drag.get();
    if (state.projectId) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      const upper = event.clientY - box.top < box.height / 2;
      const id = upper ? project.id : (projects[index + 1]?.id ?? null);
      if (state.over?.kind !== "project-before" || state.over.id !== id) drag.set({ ...state, over: { kind: "project-before", id } });
    } else if (state.nodes.length > 0 && project.id === selection.projectId) {
      event.preventDefault();
      if (state.over?.kind !== "inside" || state.over.id !== null) drag.set({ ...state, over: { kind: "inside", id: null } });
    }
  };

  const onProjectDrop = (event: DragEvent) => {
    event.preventDefault();
    const state = drag.get();
    drag.set(NO_DRAG);
    if (state.projectId && state.over?.kind === "project-before") {
      const ids = projects.map((p) => p.id).filter((id) => id !== state.projectId);
      const at = state.over.id === null ? ids.length : ids.indexOf(state.over.id);
      ids.splice(at < 0 ? ids.length : at, 0, state.projectId);
      void ops.reorderProjects(ids);
    } else if (state.nodes.length > 0) {
      void ops.moveNodes(state.nodes, { parentId: null });
    }
  };

  const selectedIndex = projects.findIndex((p) => p.id === selection.projectId);
  const selectedProject = projects[selectedIndex];
  const split = selectedIndex < 0 ? projects.length : selectedIndex + 1;
  const items = projects.map((project, index) => {
          const selected = project.id === selection.projectId;
          const goal = activeGoal(project.writingGoals, "project");
          const lineBefore = dragState.over?.kind === "project-before" && dragState.over.id === project.id;
          return (
            <li
              key={project.id}
              className={`penwold-project${selected ? " is-selected" : ""}${lineBefore ? " penwold-drop-line" : ""}`}
              data-project-id={project.id}
              draggable
              onDragStart={(event) => {
                event.dataTransfer.effectAllowed = "move";
                event.dataTransfer.setData("text/plain", project.name);
                drag.set({ nodes: [], projectId: project.id, over: null });
              }}
              onDragEnd={() => drag.set(NO_DRAG)}
              onDragOver={(event) => onProjectDragOver(event, index, project)}
              onDrop={onProjectDrop}
            >
              <div className="penwold-row">
                <button
                  type="button"
                  className="penwold-row-main penwold-project-name"
                  aria-current={selected ? "true" : undefined}
                  onClick={() => store.selection.set((current) => selectProject(current, project))}
                >
                  <Icon name="project" />
                  <span className="penwold-row-title">{project.name}</span>
                </button>
                <span className="penwold-row-actions">
                  <GoalButton name={project.name} goal={goal} nodes={project.documents} target={{ projectId: project.id }} />
                  <button type="button" className="penwold-row-action" aria-label={t`Delete project`} title={t`Delete project`} onClick={() => void ops.deleteProject(project.id)}>
                    <Icon name="trash" />
                  </button>
                </span>
              </div>
            </li>
          );
        });

  return (
    <nav className="penwold-library" aria-label={t`Library`}>
      <div className="penwold-column-head" data-window-drag-region="">
        <h2 className="penwold-column-title">
          <Trans>Library</Trans>
        </h2>
        <button type="button" className="penwold-button penwold-button-quiet penwold-start-project" onClick={openNewProject}>
          <Icon name="plus" />
          <Trans>Start a project</Trans>
        </button>
      </div>
      {/* The selected project's tree sits between the projects above and below it. */}
      <ul className="penwold-project-list" aria-label={t`Projects`}>
        {items.slice(0, split)}
      </ul>
      {selectedProject && <ProjectTree project={selectedProject} />}
      {items.length > split && (
        <ul className="penwold-project-list" aria-label={t`More projects`}>
          {items.slice(split)}
        </ul>
      )}
      {dragState.projectId && (
        <div
          className={`penwold-project-end${dragState.over?.kind === "project-before" && dragState.over.id === null ? " penwold-drop-line" : ""}`}
          onDragOver={(event) => {
            event.preventDefault();
            drag.set({ ...drag.get(), over: { kind: "project-before", id: null } });
          }}
          onDrop={onProjectDrop}
          aria-hidden="true"
        />
      )}
    </nav>
  );
}

function ProjectTree({ project }: { project: Project }) {
  const { store, ops } = useWorkspace();
  const selection = useObservable(store.selection);
  const count = readingOrder(project, null).filter((entry) => entry.kind === "document").length;
  const systemFolders = childrenOf(project, null)
    .filter(isSystemFolder)
    .sort((a, b) => systemRoleRank(a.systemRole) - systemRoleRank(b.systemRole));
  const brief = briefState(project);
  const briefActive = selection.mode === "project" && selection.tab === "brief";
  return (
    <div className="penwold-project-tree">
      <button
        type="button"
        className="penwold-count-line"
        onClick={() => store.selection.set((current) => selectProject(current, project))}
      >
        <Plural value={count} one="# document" other="# documents" />
      </button>
      <ul className="penwold-system-group" aria-label="System">
        <li>
          <button
            type="button"
            className={`penwold-tree-row${briefActive ? " is-selected" : ""}`}
            aria-current={briefActive ? "true" : undefined}
            onClick={() => void ops.openTab("brief")}
          >
            <Icon name="brief" />
            <span className="penwold-row-title">
              <Trans>Brief</Trans>
            </span>
            <span className={`penwold-brief-mark penwold-brief-${brief}`} title={brief} />
          </button>
        </li>
        {systemFolders.map((folder) => {
          const kind = cardKindOfRole(folder.systemRole);
          const cards = kind ? cardCount(project, kind) : 0;
          const active = selection.mode === "project" && kind !== undefined && selection.tab === kind.tab;
          return (
            <li key={folder.id}>
              <button
                type="button"
                className={`penwold-tree-row${active ? " is-selected" : ""}`}
                aria-current={active ? "true" : undefined}
                onClick={() => ops.openSystemFolder(folder.id)}
              >
                <Icon name={folder.systemRole ?? "folder"} />
                <span className="penwold-row-title">{kind?.label ?? folder.title}</span>
                {cards > 0 && <span className="penwold-count">{cards}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      <FolderLevel project={project} parentId={null} depth={0} />
    </div>
  );
}

function FolderLevel({ project, parentId, depth }: { project: Project; parentId: string | null; depth: number }) {
  const folders = childrenOf(project, parentId).filter((node) => node.nodeKind === "folder" && !node.systemRole && !isBriefTitle(node));
  if (folders.length === 0) return null;
  return (
    <ul className="penwold-folder-level">
      {folders.map((folder) => (
        <FolderRow key={folder.id} project={project} folder={folder} depth={depth} />
      ))}
    </ul>
  );
}

function isBriefTitle(node: DocumentNode) {
  return node.title === "Project Brief" || node.title === "Story Sketch";
}

function FolderRow({ project, folder, depth }: { project: Project; folder: DocumentNode; depth: number }) {
  const { store, ops, drag } = useWorkspace();
  const selection = useObservable(store.selection);
  const dragState = useObservable(drag);
  const { t } = useLingui();
  const selected = selection.folderId === folder.id && selection.mode === "document";
  const goal = activeGoal(folder.writingGoals, "document");
  const inside = dragState.over?.kind === "inside" && dragState.over.id === folder.id;
  const before = dragState.over?.kind === "before" && dragState.over.id === folder.id;
  const subtree = subtreeIds(project, folder.id);
  const title = folder.title;
  return (
    <li>
      <div
        className={`penwold-row penwold-folder-row${selected ? " is-selected" : ""}${inside ? " is-drop-inside" : ""}${before ? " penwold-drop-line" : ""}`}
        style={{ paddingLeft: `${depth * 8}px` }}
        draggable
        data-folder-id={folder.id}
        onDragStart={(event) => {
          event.stopPropagation();
          event.dataTransfer.effectAllowed = "move";
          event.dataTransfer.setData("text/plain", folder.title);
          drag.set({ nodes: [folder.id], projectId: null, over: null });
        }}
        onDragEnd={() => drag.set(NO_DRAG)}
        onDragOver={(event) => {
          const state = drag.get();
          if (state.nodes.length === 0) return;
          event.preventDefault();
          event.stopPropagation();
          const box = event.currentTarget.getBoundingClientRect();
          const over = event.clientY - box.top < box.height * 0.4 ? ({ kind: "before", id: folder.id } as const) : ({ kind: "inside", id: folder.id } as const);
          if (state.over?.kind !== over.kind || state.over.id !== over.id) drag.set({ ...state, over });
        }}
        onDrop={(event) => {
          event.preventDefault();
          event.stopPropagation();
          const state = drag.get();
          drag.set(NO_DRAG);
          const target = dropTargetOf(state.over);
          if (target && state.nodes.length > 0) void ops.moveNodes(state.nodes, target);
        }}
      >
        <button
          type="button"
          className="penwold-row-main penwold-tree-row"
          aria-current={selected ? "true" : undefined}
          onClick={(event) => {
            if (event.shiftKey) store.selection.set((current) => toggleFolderDocuments(current, project, folder.id));
            else store.selection.set((current) => selectFolder(current, project, folder.id));
          }}
        >
          <Icon name="folder" />
          <span className="penwold-row-title">{title}</span>
          {inside && (
            <span className="penwold-drop-badge">
              <Trans>Drop inside</Trans>
            </span>
          )}
        </button>
        <span className="penwold-row-actions">
          <GoalButton name={title} goal={goal} nodes={project.documents.filter((node) => subtree.has(node.id) && node.id !== folder.id && !(node.parentId === folder.id && BRIEF_TITLES.has(node.title)))} target={{ nodeId: folder.id }} />
          <button
            type="button"
            className="penwold-row-action"
            aria-label={t`Delete folder ${title}`}
            title={t`Delete folder`}
            onClick={() => void ops.trashNode(folder.id)}
          >
            <Icon name="trash" />
          </button>
        </span>
      </div>
      <FolderLevel project={project} parentId={folder.id} depth={depth + 1} />
    </li>
  );
}
