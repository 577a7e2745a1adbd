import { request } from "./runtime";
import type { WorkspacePayload } from "./WorkspaceLoader";

/**
 * Loads the writer's workspace without document bodies. The workspace
 * client's own load (with the project tree and the offline overlay) takes
 * this place when it lands.
 */
export function loadWorkspace(): Promise<WorkspacePayload> {
  return request<WorkspacePayload>("GET", "/api/v1/workspace?lean=1");
}
