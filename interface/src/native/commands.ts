// The names of the host commands the page calls, in one place.

export const Commands = {
  beginSignIn: "begin_sign_in",
  awaitSignIn: "await_sign_in",
  storeRefreshToken: "store_refresh_token",
  readRefreshToken: "read_refresh_token",
  clearRefreshToken: "clear_refresh_token",
  log: "plugin:log|log",
  openUrl: "plugin:opener|open_url",
  httpOpen: "plugin:http|fetch",
  httpSend: "plugin:http|fetch_send",
  httpReadBody: "plugin:http|fetch_read_body",
  httpCancelRequest: "plugin:http|fetch_cancel",
  httpCancelBody: "plugin:http|fetch_cancel_body",
} as const;

/** The event that carries the host log's lines to the page. */
export const HostLogEvent = "log://log";
