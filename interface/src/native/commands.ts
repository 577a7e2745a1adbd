// The names of the host commands the page calls, in one place.

export const Commands = {
  beginSignIn: "begin_sign_in",
  awaitSignIn: "await_sign_in",
  storeRefreshToken: "store_refresh_token",
  readRefreshToken: "read_refresh_token",
  clearRefreshToken: "clear_refresh_token",
  storeAIKey: "store_ai_key",
  readAIKey: "read_ai_key",
  clearAIKey: "clear_ai_key",
  log: "log_line",
  openUrl: "open_url",
  revealFile: "reveal_file",
  saveExport: "save_export",
  httpOpen: "http_request_open",
  httpSend: "http_request_send",
  httpReadBody: "http_body_read",
  httpCancelRequest: "http_request_cancel",
  httpCancelBody: "http_body_cancel",
  updaterCheck: "updater_check",
  updaterInstall: "updater_download_and_install",
  restart: "restart_process",
} as const;

/** The event that would carry the host log's lines to the page (the host sends none today). */
export const HostLogEvent = "host-log";
