// Every request of the interface, one typed function each. Nothing outside
// this folder builds a path to the service.

import type { RequestFunction } from "../../session/request";
import { cardsApi } from "./cardsApi";
import { contentApi } from "./contentApi";
import { miscApi } from "./miscApi";
import { createServiceClient, type ServiceClient } from "./serviceClient";
import { workspaceApi } from "./workspaceApi";

export function createApi(client: ServiceClient) {
  return { ...workspaceApi(client), ...contentApi(client), ...cardsApi(client), ...miscApi(client) };
}

export type Api = ReturnType<typeof createApi>;

export function apiOver(request: RequestFunction): Api {
  return createApi(createServiceClient(request));
}
