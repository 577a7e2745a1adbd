// The open document's versions: the list for the footer's menu, creating one,
// the side sheet that shows one version's Markdown, and restoring it.

import { t } from "@lingui/core/macro";
import { manuscriptToMarkdown, parseStoredTree, type ManuscriptNode } from "../../manuscript";
import type { DocumentVersion, ScanState } from "../../workspace/records/types";
import { observable, type Observable } from "../../lib/observable";
import type { SaveStatusStore } from "../../workspace/state/saveStatus";
import { createTextCounter } from "../stats/textStats";
import { compareTrees, type Comparison } from "../compare/versionDiff";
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

/** Two texts of the document side by side: a version and the current text, or two versions. */
export interface VersionComparison {
  /** The version the comparison was asked for: the one restored from it. */
  version: DocumentVersion;
  /** The other side: another version, or null for the current text. */
  other: DocumentVersion | null;
  /** Which side is older: the version's ("before") unless the other version is older. */
  versionSide: "before" | "after";
  /** Null while the texts load (and for good when one could not be read). */
  result: Comparison | null;
  failed: boolean;
  restoring: boolean;
}

export interface VersionsState {
  versions: DocumentVersion[];
  versionCount: number;
  sheet: VersionSheet | null;
  comparison: VersionComparison | null;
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
  /** The document's text as it stands now (what the writer sees, unsaved edits included). */
  currentTree(): ManuscriptNode | null;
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
  /** Compares a version with the current text (`other` null) or with another version. */
  compare(version: DocumentVersion, other: DocumentVersion | null): void;
  closeComparison(): void;
  restoreFromComparison(): Promise<void>;
  /** Mounted again after a dispose (React's strict mode runs effects twice). */
  resume(): void;
  dispose(): void;
}

export function createVersions(deps: VersionsDeps): VersionsController {
  const { documentId, api, status, log, timers } = deps;
  const state: Observable<VersionsState> = observable<VersionsState>({ versions: [], versionCount: deps.versionCount, sheet: null, comparison: null });
  let compareToken = 0;
  // Version texts already read, by id (a version never changes).
  const trees = new Map<string, ManuscriptNode>();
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
      trees.set(version.id, tree);
      const figures = createTextCounter().count(contentText);
      update({ loaded: { tree, markdown: manuscriptToMarkdown(tree), ...figures } });
    } catch (error) {
      log("Could not read the version", error);
      update({ failed: true });
    }
  }

  /** Restores a version whose text is at hand; `busy` marks the sheet or comparison it was asked from. */
  async function restoreTree(version: DocumentVersion, tree: ManuscriptNode, busy: (restoring: boolean) => void, done: () => void): Promise<void> {
    const yes = await deps.dialogs.confirm({
      title: t`Restore this version?`,
      description: t`Penwold saves the current document as a version first.`,
      confirmLabel: t`Restore`,
    });
    if (!yes || disposed) return;
    busy(true);
    status.report("saving", "version", "Restoring version...");
    try {
      await deps.flushSaves();
      const reply = await api.restoreVersion(version.id);
      deps.restored(tree, reply);
      done();
      await refetch();
      await deps.onChanged();
      status.report("saved", "version", "Restored version");
    } catch (error) {
      log("Could not restore version", error);
      status.report("error", "version", "Could not restore version");
      busy(false);
    }
  }

  async function restore(): Promise<void> {
    const sheet = state.get().sheet;
    if (!sheet?.loaded || sheet.restoring) return;
    await restoreTree(
      sheet.version,
      sheet.loaded.tree,
      (restoring) => state.set((current) => (current.sheet ? { ...current, sheet: { ...current.sheet, restoring } } : current)),
      closeSheet,
    );
  }

  async function treeOf(version: DocumentVersion): Promise<ManuscriptNode> {
    const known = trees.get(version.id);
    if (known) return known;
    const full = await api.loadVersion(version.id);
    const contentJson = typeof full.contentJson === "string" ? full.contentJson : JSON.stringify(full.contentJson ?? "");
    const tree = parseStoredTree(contentJson, typeof full.contentText === "string" ? full.contentText : "");
    trees.set(version.id, tree);
    return tree;
  }

  function closeComparison() {
    compareToken += 1;
    state.set((current) => (current.comparison ? { ...current, comparison: null } : current));
  }

  function compare(version: DocumentVersion, other: DocumentVersion | null) {
    closeSheet();
    const mine = (compareToken += 1);
    const versionSide = other && Date.parse(String(other.createdAt)) < Date.parse(String(version.createdAt)) ? "after" : "before";
    state.set((current) => ({ ...current, comparison: { version, other, versionSide, result: null, failed: false, restoring: false } }));
    const update = (patch: Partial<VersionComparison>) => {
      if (disposed || mine !== compareToken) return;
      state.set((current) => (current.comparison ? { ...current, comparison: { ...current.comparison, ...patch } } : current));
    };
    void (async () => {
      try {
        const [mineTree, otherTree] = await Promise.all([treeOf(version), other ? treeOf(other) : Promise.resolve(deps.currentTree())]);
        if (!otherTree) throw new Error("The current text cannot be read");
        update({ result: versionSide === "before" ? compareTrees(mineTree, otherTree) : compareTrees(otherTree, mineTree) });
      } catch (error) {
        log("Could not read the version", error);
        update({ failed: true });
      }
    })();
  }

  async function restoreFromComparison(): Promise<void> {
    const comparison = state.get().comparison;
    const tree = comparison ? trees.get(comparison.version.id) : undefined;
    if (!comparison?.result || comparison.restoring || !tree) return;
    const mine = compareToken;
    await restoreTree(
      comparison.version,
      tree,
      (restoring) => {
        if (mine === compareToken) state.set((current) => (current.comparison ? { ...current, comparison: { ...current.comparison, restoring } } : current));
      },
      closeComparison,
    );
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
    compare,
    closeComparison,
    restoreFromComparison,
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
