import { apiOver } from "../workspace/client/api";
import { lazyChunk } from "../session/lazyChunk";
import { request } from "../session/runtime";
import type { WorkspacePayload } from "../session/WorkspaceLoader";

const api = apiOver(request);

/**
 * The workspace root with everything under it (the shell, the editor, the
 * manuscript codec and their styles) in a chunk of its own: the splash and
 * the sign-in screen load without it.
 */
export const workspaceRootChunk = lazyChunk(() => import("../shell/WorkspaceRoot"));

/** Starts fetching the workspace chunk; a failure shows when the workspace loads. */
export function prepareWorkspace(): void {
  workspaceRootChunk.load().catch(() => undefined);
}

/**
 * Loads the writer's workspace through the service client, together with the
 * workspace chunk. The workspace load with the offline overlay and the last
 * selection takes this place with the layout.
 */
export async function loadWorkspace(): Promise<WorkspacePayload> {
  const [payload] = await Promise.all([api.loadWorkspace(), workspaceRootChunk.load()]);
  return {
    projects: payload.projects,
    userSettings: payload.userSettings,
    announcements: payload.announcements,
    ownerId: payload.ownerId,
  };
}
