// The workspace's client on this page, over the session's request function.

import { request } from "../session/runtime";
import { apiOver, type Api } from "./client/api";

let pageApi: Api | null = null;

/** The one client of the page; nothing else builds paths to the service. */
export function workspaceApi(): Api {
  pageApi ??= apiOver(request);
  return pageApi;
}

/** Interface failures go to the page console with their fixed sentence. */
export function workspaceLog(line: string, error?: unknown): void {
  if (error === undefined) console.warn(line);
  else console.warn(line, error);
}
