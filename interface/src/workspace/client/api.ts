// Every request of the interface, one typed function each. Nothing outside
// this folder builds a path to the service.

import type { RequestFunction } from "../../session/request";
import { cardsApi, type CardRequests } from "./cardsApi";
import { contentApi, type ContentRequests } from "./contentApi";
import { deskApi, type DeskRequests } from "./deskApi";
import { miscApi, type MiscRequests } from "./miscApi";
import { createServiceClient, type ServiceClient } from "./serviceClient";
import { transferApi, type TransferRequests } from "./transferApi";
import { workspaceApi, type WorkspaceRequests } from "./workspaceApi";

/** The service client: every request the interface makes. */
export interface Api extends WorkspaceRequests, ContentRequests, CardRequests, MiscRequests, TransferRequests, DeskRequests {}

export function createApi(client: ServiceClient): Api {
  return { ...workspaceApi(client), ...contentApi(client), ...cardsApi(client), ...miscApi(client), ...transferApi(client), ...deskApi(client) };
}

export function apiOver(request: RequestFunction): Api {
  return createApi(createServiceClient(request));
}
