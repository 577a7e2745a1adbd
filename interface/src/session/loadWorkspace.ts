import { apiOver } from "../workspace/client/api";
import { request } from "./runtime";
import type { WorkspacePayload } from "./WorkspaceLoader";

const api = apiOver(request);

/**
 * Loads the writer's workspace through the service client. The workspace
 * load with the offline overlay and the last selection takes this place
 * with the layout.
 */
export async function loadWorkspace(): Promise<WorkspacePayload> {
  const payload = await api.loadWorkspace();
  return {
    projects: payload.projects,
    userSettings: payload.userSettings,
    announcements: payload.announcements,
    ownerId: payload.ownerId,
  };
}
