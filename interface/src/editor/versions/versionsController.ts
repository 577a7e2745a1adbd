// The open document's versions: the list for the footer's menu, creating one,
// the side sheet that shows one version's Markdown, and restoring it.

import { t } from "@lingui/core/macro";
import { manuscriptToMarkdown, parseStoredTree, type ManuscriptNode } from "../../manuscript";
import type { DocumentVersion, ScanState } from "../../workspace/records/types";
import { observable, type Observable } from "../../lib/observable";
import type { SaveStatusStore } from "../../workspace/state/saveStatus";
import { createTextCounter } from "../stats/textStats";
import type { EditorTimers } from "../timing";

/** How long after choosing a version its sheet opens (the menu closes first). */
export const SHEET_DELAY_MS = 160;
export const MENU_VERSIONS = 12;

export interface VersionsApi {
  listVersions(documentId: string): Promise<{ versions: DocumentVersion[]; versionCount: number }>;
  loadVersion(versionId: string): Promise<DocumentVersion>;
  createVersion(documentId: string, summary: string): Promise<void>;
  restoreVersion(versionId: string): Promise<{ updatedAt: Date | null; title?: string; scanState?: ScanState }>;
}

export interface VersionSheet {
  version: DocumentVersion;
  /** Null until the text is loaded (and for good when it could not be read). */
  loaded: { tree: ManuscriptNode; markdown: string; words: number; chars: number } | null;
  failed: boolean;
  restoring: boolean;
}

export interface VersionsState {
  versions: DocumentVersion[];
  versionCount: number;
  sheet: VersionSheet | null;
}

export interface VersionsDeps {
  documentId: string;
  versionCount: number;
  api: VersionsApi;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  dialogs: {
    prompt(request: { title: string; placeholder?: string }): Promise<string | null>;
    confirm(request: { title: string; description?: string; confirmLabel?: string }): Promise<boolean>;
  };
  timers: EditorTimers;
  /** Saves what is waiting, so the service's copy kept before the restore holds it. */
  flushSaves(): Promise<void>;
  /** Stops the save timer, puts the restored tree in the editor and reports it saved. */
  restored(tree: ManuscriptNode, reply: { updatedAt: Date | null; title?: string; scanState?: ScanState }): void;
  onChanged(): Promise<void> | void;
  copyText(text: string): Promise<void>;
}

/** The versions menu and side sheet of one document. */
export interface VersionsController {
  state: Observable<VersionsState>;
  refetch(): Promise<void>;
  create(): Promise<void>;
  choose(version: DocumentVersion): void;
  closeSheet(): void;
  restore(): Promise<void>;
  copyMarkup(): Promise<void>;
  /** Mounted again after a dispose (React's strict mode runs effects twice). */
  resume(): void;
  dispose(): void;
}

export function createVersions(deps: VersionsDeps): VersionsController {
  const { documentId, api, status, log, timers } = deps;
  const state: Observable<VersionsState> = observable<VersionsState>({ versions: [], versionCount: deps.versionCount, sheet: null });
  let sheetTimer: unknown = null;
  let listToken = 0;
  let sheetToken = 0;
  let disposed = false;

  async function refetch(): Promise<void> {
    const mine = (listToken += 1);
    try {
      const { versions, versionCount } = await api.listVersions(documentId);
      if (disposed || mine !== listToken) return;
      state.set((current) => ({ ...current, versions, versionCount }));
    } catch (error) {
      log("Could not load the versions", error);
    }
  }

  async function create(): Promise<void> {
    const summary = await deps.dialogs.prompt({ title: t`Create version`, placeholder: t`Version note (optional)` });
    if (summary === null) return;
    status.report("saving", "version", "Creating version...");
    try {
      await deps.flushSaves();
      await api.createVersion(documentId, summary.trim());
      await refetch();
      status.report("saved", "version", "Created version");
    } catch (error) {
      log("Could not create version", error);
      status.report("error", "version", "Could not create version");
    }
  }

  function closeSheet() {
    if (sheetTimer !== null) timers.clearTimeout(sheetTimer);
    sheetTimer = null;
    sheetToken += 1;
    state.set((current) => (current.sheet ? { ...current, sheet: null } : current));
  }

  function choose(version: DocumentVersion) {
    closeSheet();
    const mine = sheetToken;
    sheetTimer = timers.setTimeout(() => {
      sheetTimer = null;
      state.set((current) => ({ ...current, sheet: { version, loaded: null, failed: false, restoring: false } }));
      void load(version, mine);
    }, SHEET_DELAY_MS);
  }

  async function load(version: DocumentVersion, mine: number) {
    const update = (patch: Partial<VersionSheet>) => {
      if (disposed || mine !== sheetToken) return;
      state.set((current) => (current.sheet ? { ...current, sheet: { ...current.sheet, ...patch } } : current));
    };
    try {
      const full = await api.loadVersion(version.id);
      const contentJson = typeof full.contentJson === "string" ? full.contentJson : JSON.stringify(full.contentJson ?? "");
      const contentText = typeof full.contentText === "string" ? full.contentText : "";
      const tree = parseStoredTree(contentJson, contentText);
      const figures = createTextCounter().count(contentText);
      update({ loaded: { tree, markdown: manuscriptToMarkdown(tree), ...figures } });
    } catch (error) {
      log("Could not read the version", error);
      update({ failed: true });
    }
  }

  async function restore(): Promise<void> {
    const sheet = state.get().sheet;
    if (!sheet?.loaded || sheet.restoring) return;
    const yes = await deps.dialogs.confirm({
      title: t`Restore this version?`,
      description: t`Penwold saves the current document as a version first.`,
      confirmLabel: t`Restore`,
    });
    if (!yes || disposed) return;
    const { tree } = sheet.loaded;
    state.set((current) => (current.sheet ? { ...current, sheet: { ...current.sheet, restoring: true } } : current));
    status.report("saving", "version", "Restoring version...");
    try {
      await deps.flushSaves();
      const reply = await api.restoreVersion(sheet.version.id);
      deps.restored(tree, reply);
      closeSheet();
      await refetch();
      await deps.onChanged();
      status.report("saved", "version", "Restored version");
    } catch (error) {
      log("Could not restore version", error);
      status.report("error", "version", "Could not restore version");
      state.set((current) => (current.sheet ? { ...current, sheet: { ...current.sheet, restoring: false } } : current));
    }
  }

  async function copyMarkup(): Promise<void> {
    const markdown = state.get().sheet?.loaded?.markdown;
    if (markdown === undefined) return;
    try {
      await deps.copyText(markdown);
    } catch (error) {
      log("Could not copy the markup", error);
    }
  }

  return {
    state,
    refetch,
    create,
    choose,
    closeSheet,
    restore,
    copyMarkup,
    /** Mounted again after a dispose (React's strict mode runs effects twice). */
    resume() {
      disposed = false;
    },
    dispose() {
      disposed = true;
      if (sheetTimer !== null) timers.clearTimeout(sheetTimer);
      sheetTimer = null;
    },
  };
}
