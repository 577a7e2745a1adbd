// The workspace shell: the grid (or the narrow bar and its sheets), focus
// mode, the preference stores' start-up and sync, the stored selection, the
// theme, and the navigation that is more than a click in the tree.

import { useLingui } from "@lingui/react/macro";
import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { useContentFlow } from "../workspace/content/useContentFlow";
import { BibleProvider } from "../bible/context";
import type { Api } from "../workspace/client/api";
import { nodeById } from "../workspace/tree/nodes";
import { useObservable } from "../lib/useObservable";
import { isNativeMode } from "../native/host";
import { followKeys } from "../assistant/activeConfig";
import { AISettingsDialog } from "../assistant/AISettingsDialog";
import { AssistantContext, type AssistantServices } from "../assistant/context";
import { createProviderKeyStore, hostKeyBackend, type ProviderKeyStore } from "../assistant/keyStore";
import { useWorkspace } from "../workspace/ui/context";
import type { AccountMenuProps } from "./AccountMenu";
import { DeskFrame } from "./DeskFrame";
import { FeedbackDialog } from "./FeedbackDialog";
import { NewsPanel } from "./News";
import { TrashDialog } from "./TrashDialog";
import { createNewsStore, NEWS_REFETCH_MS, unreadOf } from "../workspace/state/news";
import type { Announcement } from "../workspace/records/types";
import { MainPane } from "./MainPane";
import { NarrowBar } from "./NarrowBar";
import { Sheet } from "./Sheet";
import * as nav from "./navigation";
import { switchAssistantOwner } from "./prefs/accountSwitch";
import { aiChatWidthAt, leftWidthAt, rightWidthAt, workspaceColumns } from "./prefs/layout";
import { restoreAll, subscribeAll, type Preferences } from "./prefs/preferences";
import { createSettingsSync } from "./prefs/settingsSync";
import type { KeyValueStorage } from "./prefs/storage";
import { applyUserSettings, buildUserSettings } from "./prefs/userSettings";
import { LeftRail, RightRail } from "./Rails";
import { writeStoredSelection } from "./selectionRestore";
import { ShellContext, useShell, type ShellActions, type ShellContextValue, type ShellView } from "./shellContext";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { ActivityBar } from "../workspace/ui/StatusLine";
import { ExportProvider, type ExportServices } from "../transfer/ExportProvider";
import { ImportProvider } from "../transfer/ImportProvider";
import { settings } from "../config/settings";
import { session } from "../session/runtime";

/** A fetch with the writer's bearer token (the web page's export downloads). */
const sessionFetch: typeof fetch = async (input, init) => {
  const token = await session().readAccessToken();
  const headers = new Headers(init?.headers);
  if (token) headers.set("Authorization", `Bearer ${token}`);
  return fetch(input, { ...init, headers });
};
import { BackupProvider } from "../transfer/BackupProvider";
import { useAppliedTheme } from "./useTheme";
import { useIsDesktop } from "./useWindowClass";
import { GoalOpenerContext, type GoalOpener } from "../workspace/ui/context";
import { useInstalledFonts } from "./useInstalledFonts";
import "./shell.css";

export interface ShellProps {
  prefs: Preferences;
  storage: KeyValueStorage | null;
  ownerId: string;
  initialUserSettings: unknown;
  announcements: unknown[];
  api: Api;
  log(line: string, error?: unknown): void;
  account: AccountMenuProps | null;
  /** The plain page fetch and the session's token, for the feedback request. */
  pageFetch: typeof fetch;
  token(): Promise<string | null>;
}

const CLOSED: Omit<ShellView, "isDesktop"> = {
  focusMode: false,
  mobileEditorFocused: false,
  navSheetOpen: false,
  deskSheetOpen: false,
  assistantOpen: false,
  draftPrompt: null,
  askPrompt: null,
  revealRequest: null,
  goalView: null,
  selectedText: "",
  feedbackOpen: false,
  aiSettingsOpen: false,
  trashOpen: false,
  newsOpen: false,
};


export function Shell(props: ShellProps) {
  const { prefs, storage, ownerId, initialUserSettings, api, log } = props;
  const { t } = useLingui();
  const workspace = useWorkspace();
  const { store, ops, status } = workspace;
  const isDesktop = useIsDesktop();
  const [state, setState] = useState(CLOSED);
  const [ready, setReady] = useState(false);
  const layout = useObservable(prefs.layout);
  const selection = useObservable(store.selection);
  const content = useContentFlow({ store, ops, api, status, log });
  const grid = useRef<HTMLDivElement>(null);
  // Keys: the keychain inside the desktop host, memory only on a web page.
  const [keys] = useState<ProviderKeyStore>(() => createProviderKeyStore({ backend: isNativeMode() ? hostKeyBackend() : null, log }));

  const patch = useCallback((next: Partial<ShellView>) => setState((current) => ({ ...current, ...next })), []);
  // The plain page requests of the Dropbox backups.
  const { pageFetch, token } = props;
  const page = useMemo(() => ({ fetch: pageFetch, token }), [pageFetch, token]);

  // The news: the payload's list first, then fetched again on every window focus and every 20 minutes.
  const [news] = useState(() => createNewsStore(api, props.announcements as Announcement[]));
  const newsItems = useObservable(news.items);
  useEffect(() => {
    const refetch = () => void news.refetch();
    window.addEventListener("focus", refetch);
    const timer = window.setInterval(refetch, NEWS_REFETCH_MS);
    return () => {
      window.removeEventListener("focus", refetch);
      window.clearInterval(timer);
    };
  }, [news]);
  // The listing behind the trash buttons' count.
  useEffect(() => {
    void store.loadTrash();
  }, [store]);

  // Every change of project, folder, document, mode or tab goes back to the stored selection.
  useEffect(() => {
    writeStoredSelection(storage, store.selection.get());
    return store.selection.subscribe(() => writeStoredSelection(storage, store.selection.get()));
  }, [store, storage]);

  // Restore the six stores, settle whose assistant settings these are, apply the account's settings, then sync.
  // Once per mount: the inputs are the page's first load, read when the effect starts.
  const startSettings = useEffectEvent((isLive: () => boolean, onStop: (stop: () => void) => void) => {
    void (async () => {
      await restoreAll(prefs);
      await switchAssistantOwner(storage, ownerId, prefs.assistant);
      if (!isLive()) return;
      await keys.load(ownerId);
      if (!isLive()) return;
      if (initialUserSettings) {
        try {
          applyUserSettings(prefs, initialUserSettings);
        } catch (error) {
          log("Could not apply user settings", error);
        }
      }
      setReady(true);
      const sync = createSettingsSync({
        build: () => buildUserSettings(prefs),
        send: (settings) => api.saveSettings(settings as never),
        status,
        log,
        hadInitialSettings: Boolean(initialUserSettings),
      });
      const unsubscribe = subscribeAll(prefs, () => sync.changed());
      sync.start();
      const stopFollowing = followKeys(prefs.assistant, keys);
      onStop(() => {
        stopFollowing();
        unsubscribe();
        sync.dispose();
      });
    })();
  });
  useEffect(() => {
    let live = true;
    let stopSync: (() => void) | null = null;
    startSettings(
      () => live,
      (stop) => {
        stopSync = stop;
      },
    );
    return () => {
      live = false;
      stopSync?.();
    };
  }, []);

  useAppliedTheme(prefs.theme, ready);

  // Becoming desktop clears the editor-focus flag and the sheets.
  useEffect(() => {
    if (isDesktop) patch({ mobileEditorFocused: false, navSheetOpen: false, deskSheetOpen: false });
  }, [isDesktop, patch]);

  // Escape leaves focus mode; outside focus mode it does nothing here. A
  // component that took the Escape for itself (a menu, a dialog) marks it; the
  // text editor marks every Escape it sees without using it, so from inside
  // the text it still counts, and the caret stays where it is.
  useEffect(() => {
    if (!state.focusMode) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const inText = event.target instanceof Element && event.target.closest(".ProseMirror") !== null;
      if (!event.defaultPrevented || inText) patch({ focusMode: false });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [state.focusMode, patch]);

  const actions = useMemo<ShellActions>(() => {
    const expandDesk = () => {
      prefs.layout.patch({ rightCollapsed: false });
      if (!window.matchMedia?.("(min-width: 768px)").matches) patch({ deskSheetOpen: true });
    };
    const selectedProject = () => store.currentProject();
    return {
      setFocusMode: (on) => patch({ focusMode: on }),
      setMobileEditorFocused: (focused) => patch({ mobileEditorFocused: focused }),
      setNavSheetOpen: (open) => patch({ navSheetOpen: open }),
      setDeskSheetOpen: (open) => patch({ deskSheetOpen: open }),
      setSelectedText: (text) => patch({ selectedText: text }),
      openFeedback: () => patch({ feedbackOpen: true }),
      openTrash: () => patch({ trashOpen: true }),
      openNews: () => patch({ newsOpen: true }),
      closeFeedback: () => patch({ feedbackOpen: false }),
      expandNavigation: () => prefs.layout.patch({ leftCollapsed: false }),
      collapseNavigation: () => prefs.layout.patch({ leftCollapsed: true }),
      expandDesk,
      collapseDesk: () => prefs.layout.patch({ rightCollapsed: true }),
      openAssistant: () => {
        expandDesk();
        if (selectedProject()) patch({ assistantOpen: true });
      },
      askAssistant: (request) => {
        expandDesk();
        const prompt = request.prompt.trim();
        patch({ assistantOpen: true, draftPrompt: prompt === "" ? null : { autoSend: true, ...request } });
      },
      openAISettings: () => patch({ aiSettingsOpen: true }),
      closeAssistant: () => patch({ assistantOpen: false }),
      consumeDraftPrompt: () => patch({ draftPrompt: null }),
      askOverRoute: (question) => {
        if (!selectedProject() || question.trim() === "") return;
        patch({ assistantOpen: true, askPrompt: { key: Date.now(), question: question.trim() } });
      },
      consumeAskPrompt: () => patch({ askPrompt: null }),
      openTab: (tab) => void ops.openTab(tab),
      goHome: () => store.selection.set((s) => nav.goHome(s, store.project(s.projectId))),
      openDocument: (documentId, folderId) => {
        if (nav.openDocument(store, documentId, folderId)) patch({ navSheetOpen: false });
      },
      revealExcerpt: (input) => {
        const request = nav.revealExcerpt(store, ops, input);
        if (request) patch({ revealRequest: request, navSheetOpen: false });
      },
      openProjectGoal: (projectId) => {
        const project = store.project(projectId);
        if (!project) return;
        store.selection.set((s) => nav.selectForProjectGoal(s, project));
        expandDesk();
        const subject = nav.deskSubject(store.selection.get());
        setState((current) => ({ ...current, goalView: { scope: "project", subject, serial: (current.goalView?.serial ?? 0) + 1 } }));
      },
      openNodeGoal: (nodeId) => {
        const project = nav.projectHolding(store.projects.get(), nodeId);
        const node = nodeById(project, nodeId);
        if (!project || !node) return;
        if (node.nodeKind === "folder") store.selection.set((s) => nav.selectForFolderGoal(s, project, node.id));
        else store.selection.set((s) => nav.selectDocumentIn(s, project, node.id));
        expandDesk();
        const subject = nav.deskSubject(store.selection.get());
        setState((current) => ({ ...current, goalView: { scope: "document", nodeId: node.id, subject, serial: (current.goalView?.serial ?? 0) + 1 } }));
      },
    };
  }, [prefs, store, ops, patch]);

  // A goal view belongs to the subject it was asked for; any other change of subject ends it.
  const subject = nav.deskSubject(selection);
  const subjectSeen = useRef(subject);
  useEffect(() => {
    if (subjectSeen.current === subject) return;
    subjectSeen.current = subject;
    setState((current) => (current.goalView && current.goalView.subject !== subject ? { ...current, goalView: null } : current));
  }, [subject]);

  useInstalledFonts(prefs.writing);
  const openGoal = useCallback<GoalOpener>((target) => ("projectId" in target ? actions.openProjectGoal(target.projectId) : actions.openNodeGoal(target.nodeId)), [actions]);

  const view: ShellView = { ...state, isDesktop };
  const value: ShellContextValue = {
    prefs,
    view,
    actions,
    api,
    log,
    account: props.account,
    announcementCount: { total: newsItems.length, unread: unreadOf(newsItems).length },
    news,
  };
  const assistant = useMemo<AssistantServices>(
    () => ({ settings: prefs.assistant, keys, api, log, openSettings: () => patch({ aiSettingsOpen: true }) }),
    [prefs.assistant, keys, api, log, patch],
  );

  const exportServices = useMemo<ExportServices>(
    () => ({
      prefs: prefs.exports,
      updatePublishing: (projectId, publishing) => api.updatePublishing(projectId, publishing),
      writerName: async () => (await props.account?.readProfile().catch(() => null))?.name ?? null,
      log,
      coverLinks: settings().coverMakerLinks,
      // On the web page, export requests carry the session themselves; inside the host the routers add it.
      ...(isNativeMode() ? {} : { fetch: sessionFetch }),
    }),
    [prefs.exports, api, props.account, log],
  );

  const focus = state.focusMode;
  const leftHandleActive = !focus && !layout.leftCollapsed;
  const rightHandleActive = !focus && !layout.rightCollapsed;

  // Checking a card's passage: opens it in its chapter; not found, back to the card's tab.
  const revealEvidence = (documentId: string, excerpt: string, done: (found: boolean) => void) => {
    const tab = store.selection.get().tab;
    actions.revealExcerpt({
      documentId,
      excerpt,
      onComplete: (found) => {
        done(found);
        if (!found) void ops.openTab(tab);
      },
    });
  };

  return (
    <ShellContext.Provider value={value}>
      <GoalOpenerContext.Provider value={openGoal}>
      <AssistantContext.Provider value={assistant}>
      <BibleProvider api={api} log={log} openDocument={actions.openDocument} revealEvidence={revealEvidence}>
      <ImportProvider api={props.api} log={props.log}>
      <ExportProvider services={exportServices}>
      <BackupProvider page={page}>
      <ActivityBar store={status} />
      <div
        ref={grid}
        className={`penwold-shell ${isDesktop ? "is-desktop" : "is-narrow"}${focus ? " is-focus" : ""}`}
        style={{ "--penwold-workspace-columns": workspaceColumns(layout, isDesktop && state.assistantOpen) } as CSSProperties}
        data-ready={ready ? "true" : "false"}
      >
        {isDesktop ? (
          <div key="left" className="penwold-shell-left" inert={focus || undefined}>
            {layout.leftCollapsed ? <LeftRail /> : <Sidebar />}
          </div>
        ) : (
          !state.mobileEditorFocused && <NarrowBar key="narrow" />
        )}
        {isDesktop && <ResizeHandle key="left-handle" side="left" active={leftHandleActive} grid={grid} label={t`Resize navigation`} />}
        {isDesktop && !focus && <TopBar key="top" connectorActivity={content.connectorActivity} />}
        <MainPane key="main" content={content} />
        {isDesktop && (
          <ResizeHandle
            key="right-handle"
            side={state.assistantOpen ? "assistant" : "right"}
            active={rightHandleActive}
            grid={grid}
            label={state.assistantOpen ? t`Resize Penwold AI` : t`Resize Editorial Desk`}
          />
        )}
        {isDesktop && (
          <div key="right" className="penwold-shell-right" inert={focus || undefined}>
            {layout.rightCollapsed ? <RightRail /> : <DeskFrame />}
          </div>
        )}
        {focus && <div key="backdrop" className="penwold-focus-backdrop" aria-hidden="true" />}
      </div>
      {!isDesktop && (
        <>
          <Sheet side="left" label={t`Projects and documents`} open={state.navSheetOpen} onClose={() => patch({ navSheetOpen: false })}>
            <NavigationSheetBody onChosen={() => patch({ navSheetOpen: false })} />
          </Sheet>
          <Sheet side="right" label={t`Editorial Desk`} open={state.deskSheetOpen} onClose={() => patch({ deskSheetOpen: false })}>
            <DeskFrame inSheet />
          </Sheet>
        </>
      )}
      {state.feedbackOpen && (
        <FeedbackDialog
          onClose={actions.closeFeedback}
          fetch={props.pageFetch}
          token={props.token}
          workspace={() => {
            const current = store.selection.get();
            const project = store.project(current.projectId);
            const document = nodeById(project, current.documentId);
            return {
              projectId: project?.id ?? null,
              projectName: project?.name ?? null,
              documentId: document?.id ?? null,
              documentTitle: document?.title ?? null,
              mode: current.mode,
              projectTab: current.tab,
            };
          }}
        />
      )}
      {state.trashOpen && <TrashDialog onClose={() => patch({ trashOpen: false })} />}
      {state.newsOpen && <NewsPanel news={news} onClose={() => patch({ newsOpen: false })} />}
      {state.aiSettingsOpen && <AISettingsDialog projectId={selection.projectId ?? null} onClose={() => patch({ aiSettingsOpen: false })} />}
      </BackupProvider>
      </ExportProvider>
      </ImportProvider>
      </BibleProvider>
      </AssistantContext.Provider>
      </GoalOpenerContext.Provider>
    </ShellContext.Provider>
  );
}

/** The sidebar in the navigation sheet: choosing a document (no modifier keys) closes the sheet. */
function NavigationSheetBody({ onChosen }: { onChosen(): void }) {
  return (
    <div
      className="penwold-sheet-body"
      onClickCapture={(event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target?.closest(".penwold-doc-row")) return;
        if (event.shiftKey || event.metaKey || event.ctrlKey || event.altKey) return;
        if (target.closest(".penwold-row-actions")) return;
        // After the click has selected the document.
        queueMicrotask(onChosen);
      }}
    >
      <Sidebar inSheet />
    </div>
  );
}

function ResizeHandle({ side, active, grid, label }: { side: "left" | "right" | "assistant"; active: boolean; grid: React.RefObject<HTMLDivElement | null>; label: string }) {
  const { prefs } = useShell();
  const dragging = useRef(false);
  const start = useRef({ x: 0, width: 0 });
  const release = () => {
    if (!dragging.current) return;
    dragging.current = false;
    document.documentElement.style.cursor = "";
    document.documentElement.style.userSelect = "";
    document.documentElement.classList.remove("penwold-resizing");
  };
  useEffect(() => release, []);
  const onDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!active || event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragging.current = true;
    start.current = { x: event.clientX, width: prefs.layout.get().aiChatWidth };
    document.documentElement.style.cursor = "col-resize";
    document.documentElement.style.userSelect = "none";
    document.documentElement.classList.add("penwold-resizing");
  };
  const onMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!dragging.current || !grid.current) return;
    const box = grid.current.getBoundingClientRect();
    const width = window.innerWidth;
    if (side === "left") prefs.layout.patch({ leftWidth: leftWidthAt(event.clientX, box.left, width) });
    else if (side === "assistant") prefs.layout.patch({ aiChatWidth: aiChatWidthAt(start.current.width, start.current.x, event.clientX) });
    else prefs.layout.patch({ rightWidth: rightWidthAt(event.clientX, box.right, width) });
  };
  return (
    <div
      className={`penwold-resize-handle penwold-resize-${side === "left" ? "left" : "right"}${active ? "" : " is-inactive"}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-disabled={!active}
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={release}
      onPointerCancel={release}
      onLostPointerCapture={release}
    >
      <span className="penwold-resize-grip" />
    </div>
  );
}
