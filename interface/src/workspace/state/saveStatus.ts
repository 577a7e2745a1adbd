// The one save-status store every part of the workspace reports into.

import { observable, type Observable } from "../../lib/observable";

export type SaveState = "saved" | "saving" | "error";
export type SaveScope = "document" | "project" | "settings" | "version";

export interface SaveStatus {
  status: SaveState;
  scope: SaveScope;
  message: string | null;
  quiet: boolean;
  updatedAt: number;
}

export interface SaveStatusStore extends Observable<SaveStatus> {
  report(status: SaveState, scope: SaveScope, message?: string, quiet?: boolean): void;
}

export function createSaveStatus(now: () => number = Date.now): SaveStatusStore {
  const store = observable<SaveStatus>({ status: "saved", scope: "document", message: "Ready", quiet: true, updatedAt: now() });
  return {
    ...store,
    report(status, scope, message, quiet = false) {
      store.set({ status, scope, message: message ?? null, quiet, updatedAt: now() });
    },
  };
}

/** The line's text: the message, or the scope's default wording. */
export function statusText(status: SaveStatus): string {
  if (status.message) return status.message;
  if (status.status === "saving") return `Saving ${status.scope}...`;
  if (status.status === "error") return `Could not save ${status.scope}`;
  return `Saved ${status.scope}`;
}

/** The page's shared instance. */
export const saveStatus = createSaveStatus();
