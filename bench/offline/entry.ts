// In the page: 1,000 texts parked in the real device store (IndexedDB) and
// replayed to the service, against the same saves sent straight.
import { createDeviceConnection, createDeviceStore } from "../../interface/src/workspace/device/deviceStore";
import { replayParkedSaves } from "../../interface/src/workspace/device/replay";

interface Save {
  contentJson: unknown;
  contentText: string;
}

async function put(token: string, id: string, save: Save) {
  const reply = await fetch(`/api/v1/documents/${encodeURIComponent(id)}/content`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ contentJson: save.contentJson, contentText: save.contentText, updatedAt: null }),
  });
  if (!reply.ok) throw new Error(`save ${id}: ${reply.status}`);
  await reply.json();
  return { ok: true as const, updatedAt: new Date() };
}

const store = createDeviceStore(createDeviceConnection(), "bench");

(window as unknown as Record<string, unknown>).__offlineBench = {
  async park(ids: string[], save: Save) {
    for (const id of ids) {
      const parked = await store.parkSave({ documentId: id, ...save });
      if (!parked.ok) throw new Error(parked.error);
    }
  },
  async replay(token: string): Promise<{ ms: number; sent: number }> {
    const started = performance.now();
    const sent = await replayParkedSaves({
      store,
      api: { saveContent: (id, input) => put(token, id, input as Save) } as never,
      openDocumentId: () => null,
      journal: () => undefined,
      log: () => undefined,
      online: () => true,
    });
    return { ms: performance.now() - started, sent };
  },
  async straight(token: string, ids: string[], save: Save): Promise<number> {
    const started = performance.now();
    for (const id of ids) await put(token, id, save);
    return performance.now() - started;
  },
};
