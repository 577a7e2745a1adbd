// The editor's parked saves over the page's device store: a text the service
// did not take is written to the device, read back when its document opens,
// and cleared once it was sent or the conflict dialog settled it.

import { currentDevice, replayState } from "../../workspace/device/pageDevice";
import { writeJournal } from "../../workspace/device/journal";
import { localToReal } from "../../workspace/device/localIds";
import type { ParkedSaves } from "./documentController";

export function deviceParking(): ParkedSaves {
  return {
    async park(entry) {
      const store = currentDevice.get();
      if (!store) return false;
      const kept = await store.parkSave({
        documentId: entry.documentId,
        contentJson: entry.contentJson,
        contentText: entry.contentText,
        ...(entry.expectedUpdatedAt ? { expectedUpdatedAt: entry.expectedUpdatedAt.toISOString() } : {}),
      });
      return kept.ok;
    },
    clear(documentId) {
      void currentDevice.get()?.clearSave(documentId);
    },
    async read(documentId) {
      const store = currentDevice.get();
      const found = store ? await store.readSave(documentId) : null;
      if (!found?.ok || !found.value) return undefined;
      const save = found.value;
      return { contentJson: save.contentJson, contentText: save.contentText, expectedUpdatedAt: save.expectedUpdatedAt ? new Date(save.expectedUpdatedAt) : null };
    },
    journal(kind, details) {
      writeJournal(kind, details);
    },
    replaying: () => replayState.running(),
    realId: (documentId) => localToReal.realOf(documentId),
  };
}
