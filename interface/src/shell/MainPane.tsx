import { Trans, useLingui } from "@lingui/react/macro";
import type { EditorContent } from "../workspace/content/types";
import type { ProjectTab } from "../workspace/records/cardKinds";
import { useObservable } from "../lib/useObservable";
import { useWorkspace } from "../workspace/ui/context";
import { EmptyPane } from "../editor/parts/EmptyPane";
import { EditorSlot } from "./EditorSlot";
import { useShell } from "./shellContext";
import { Icon } from "../lib/icons";

/** The announcement banner's place (not in focus mode); the announcements fill it. */
export function AnnouncementBannerSlot() {
  return <div className="penwold-banner-slot" />;
}

export function useTabLabel() {
  const { t } = useLingui();
  return (tab: ProjectTab): string =>
    ({ brief: t`Brief`, characters: t`Characters`, locations: t`Locations`, periods: t`Periods`, "story-bible": t`Charter`, bibliography: t`Sources` })[tab];
}

/** A project tab's pane until its panel is built: what will be there. */
function TabPane({ tab, projectName }: { tab: ProjectTab; projectName: string }) {
  const label = useTabLabel();
  const notes: Record<ProjectTab, React.ReactNode> = {
    brief: <Trans>The brief editor comes here.</Trans>,
    characters: <Trans>The characters panel comes here.</Trans>,
    locations: <Trans>The locations panel comes here.</Trans>,
    periods: <Trans>The periods panel comes here.</Trans>,
    "story-bible": <Trans>The charter panel comes here.</Trans>,
    bibliography: <Trans>The sources panel comes here.</Trans>,
  };
  return (
    <article className="penwold-main-page" data-project-tab={tab}>
      <p className="penwold-eyebrow">{projectName}</p>
      <h1 className="penwold-main-title">{label(tab)}</h1>
      <p className="penwold-pane-note">{notes[tab]}</p>
    </article>
  );
}

/** Without a project: the brief editor's empty state in project mode, else the document editor's. */
function NoProject({ mode }: { mode: "project" | "document" }) {
  const { store, ops, openNewProject } = useWorkspace();
  const projects = useObservable(store.projects);
  return (
    <div className="penwold-editor-pane">
      <EmptyPane
        editorMode={mode === "project" ? "projectBrief" : "document"}
        canStartProject
        canExploreSample={projects.length === 0}
        onCreateProject={openNewProject}
        onExploreSample={() => void ops.loadSample()}
        onCreateDocument={() => void ops.newDocumentHere()}
      />
    </div>
  );
}

/** The main pane: banner, then the tab pane, the editor, or the empty state. In focus mode it floats. */
export function MainPane({ content }: { content: EditorContent }) {
  const { t } = useLingui();
  const { store, openNewProject } = useWorkspace();
  const { view, actions, api, log } = useShell();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project = projects.find((p) => p.id === selection.projectId);

  let body: React.ReactNode;
  if (!project) body = <NoProject mode={selection.mode} />;
  else if (selection.mode === "project") body = <TabPane tab={selection.tab} projectName={project.name} />;
  else
    body = (
      <EditorSlot
        content={content}
        api={api}
        log={log}
        revealRequest={view.revealRequest}
        isFocusMode={view.focusMode}
        isMobileEditorFocused={view.mobileEditorFocused}
        onFocusModeChange={actions.setFocusMode}
        onMobileEditorFocusChange={actions.setMobileEditorFocused}
        onTextSelectionChange={actions.setSelectedText}
        onCreateProject={openNewProject}
      />
    );

  return (
    <main className={`penwold-main-pane${view.focusMode ? " penwold-focus-panel" : ""}`} aria-label={t`Main pane`}>
      {!view.focusMode && <AnnouncementBannerSlot />}
      {view.focusMode && (
        <button type="button" className="penwold-icon-button penwold-focus-exit" aria-label={t`Exit focus mode`} title={t`Exit focus mode`} onClick={() => actions.setFocusMode(false)}>
          <Icon name="close" />
        </button>
      )}
      <div className="penwold-main-body">{body}</div>
    </main>
  );
}
