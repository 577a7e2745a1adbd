// The content cache: the bodies this workspace session loaded or saved, by
// document id, with the version (`updatedAt`, milliseconds) each one is. A
// body is fresh for its node when it is at least as new as the node; the
// editor only ever gets fresh bodies.

import { timeOf } from "../records/json";
import type { DocumentNode, Intake, ScanState } from "../records/types";
import { observable, type Observable } from "../../lib/observable";

export interface CacheEntry {
  contentJson: string;
  contentText: string;
  intakes: Intake[];
  synopsis: string | null;
  updatedAt: number;
  scanState: ScanState;
}

export interface ContentCache {
  /** Bumps on every change, for subscribers. */
  version: Observable<number>;
  get(id: string): CacheEntry | undefined;
  set(id: string, entry: CacheEntry): void;
}

export function createContentCache(): ContentCache {
  const entries = new Map<string, CacheEntry>();
  const version = observable(0);
  return {
    version,
    get: (id) => entries.get(id),
    set(id, entry) {
      entries.set(id, entry);
      version.set((v) => v + 1);
    },
  };
}

/** Made on this device and not yet on the service: its body is the node's own. */
export const isLocalId = (id: string) => id.startsWith("local:");

/** The entry is at least as new as the node. */
export function isFresh(node: DocumentNode, entry: CacheEntry | undefined): entry is CacheEntry {
  if (!entry) return false;
  const at = timeOf(node.updatedAt);
  return Number.isNaN(at) || entry.updatedAt >= at;
}

/** The node's body must be (re)loaded: none cached, an older one, or a scan the cache has not seen. */
export function needsLoad(node: DocumentNode, entry: CacheEntry | undefined): boolean {
  if (isLocalId(node.id)) return false;
  if (!isFresh(node, entry)) return true;
  return node.scanState === "fresh" && entry.scanState !== "fresh";
}
