import { useLingui } from "@lingui/react/macro";
import type { EditorContent } from "../workspace/content/types";
import type { ProjectTab } from "../workspace/records/cardKinds";
import { useObservable } from "../lib/useObservable";
import { useWorkspace } from "../workspace/ui/context";
import { EmptyPane } from "../editor/parts/EmptyPane";
import { EditorSlot } from "./EditorSlot";
import { useShell } from "./shellContext";
import { Icon } from "../lib/icons";
import { BiblePane } from "../bible/BiblePane";
import { BriefSettings } from "../bible/BriefSettings";
import { AnnouncementBanner } from "./News";

/** The announcement banner's place (not in focus mode). */
function AnnouncementBannerSlot() {
  const { news, actions } = useShell();
  return <AnnouncementBanner news={news} onOpen={actions.openNews} />;
}

export function useTabLabel() {
  const { t } = useLingui();
  return (tab: ProjectTab): string =>
    ({ brief: t`Brief`, characters: t`Characters`, locations: t`Locations`, periods: t`Periods`, "story-bible": t`Charter`, bibliography: t`Sources` })[tab];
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
  else if (selection.mode === "project" && selection.tab !== "brief") body = <BiblePane project={project} tab={selection.tab} />;
  else
    body = (
      <>
        {selection.mode === "project" && <BriefSettings project={project} api={api} log={log} />}
      <EditorSlot
        content={content}
        editorMode={selection.mode === "project" ? "projectBrief" : "document"}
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
      </>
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
