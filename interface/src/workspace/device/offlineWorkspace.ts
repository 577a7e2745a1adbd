// The device store wired into one workspace: the layer the store and the tree
// operations fall back to, and the replay with its triggers.

import type { Api } from "../client/api";
import type { SaveStatusStore } from "../state/saveStatus";
import type { WorkspaceStore } from "../state/workspaceStore";
import type { Selection } from "../tree/selection";
import type { DeviceLayer } from "../state/device";
import { createDeviceLayer } from "./deviceLayer";
import type { DeviceStore } from "./deviceStore";
import { writeJournal } from "./journal";
import { localToReal } from "./localIds";
import { currentDevice, editorHooks, replayState } from "./pageDevice";
import { createReplayRunner, OFFLINE_FLUSHED_EVENT, type ReplayRunner } from "./replayRunner";

/** The selection with the ids of nodes made during a replay put in place of their local ids. */
export function mapSelection(selection: Selection, idMap: ReadonlyMap<string, string>): Selection {
  const map = (id: string | null) => (id !== null ? (idMap.get(id) ?? id) : null);
  return { ...selection, folderId: map(selection.folderId), documentId: map(selection.documentId), anchorId: map(selection.anchorId), selectedIds: selection.selectedIds.map((id) => map(id)!) };
}

export interface OfflineWorkspace {
  layer: DeviceLayer;
  device: DeviceStore;
  /** Starts the replay and its triggers once the workspace exists; answers the stop. */
  start(store: WorkspaceStore): () => void;
}

export function createOfflineWorkspace(device: DeviceStore, deps: { api: Api; status: SaveStatusStore; log(line: string, error?: unknown): void }): OfflineWorkspace {
  let runner: ReplayRunner | null = null;
  const layer = createDeviceLayer(device, () => runner?.running ?? false);
  return {
    layer,
    device,
    start(store) {
      currentDevice.set(device);
      const current = createReplayRunner({
        store: device,
        api: deps.api,
        openDocumentId: () => editorHooks.openDocumentId(),
        journal: (event, detail) => writeJournal(event, detail),
        log: deps.log,
        mapped: (localId, realId) => localToReal.record(localId, realId),
        timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>), now: () => Date.now() },
        editorTyping: () => editorHooks.typing(),
        reportGivenUp: (message) => deps.status.report("error", "project", message),
        async flushed(idMap) {
          store.selection.set((selection) => mapSelection(selection, idMap));
          await store.resyncWorkspace();
          requestAnimationFrame(() => window.dispatchEvent(new Event(OFFLINE_FLUSHED_EVENT)));
        },
      });
      runner = current;
      replayState.set(() => current.running);
      // The queued changes over the boot payload, once, then the first replay.
      void layer.overlay(store.projects.get()).then(
        (list) => {
          store.replaceProjects(list);
          void current.trigger();
        },
        () => void current.trigger(),
      );
      const trigger = () => void current.trigger();
      window.addEventListener("online", trigger);
      window.addEventListener("focus", trigger);
      return () => {
        window.removeEventListener("online", trigger);
        window.removeEventListener("focus", trigger);
        current.dispose();
        if (currentDevice.get() === device) currentDevice.set(null);
        replayState.set(() => false);
      };
    },
  };
}
