// The page's lines in the host log. The page writes at two levels only, Info
// and Warn; writes are fire-and-forget and a failed write is ignored.

import { Commands } from "./commands";
import { invoke, isNativeMode } from "./host";

export const LogLevel = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;

interface CallSite {
  location?: string;
  file?: string;
  line?: number;
}

// The calling frame: "function@file:line:column" when the stack shows one.
// V8 starts the stack with the message line and JavaScriptCore does not, so
// frames are told apart by their trailing line and column.
function callSite(): CallSite {
  const frames = (new Error().stack ?? "")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => /:\d+:\d+\)?$/.test(line));
  // 0: callSite, 1: write, 2: hostInfo or hostWarn, 3: the caller.
  const frame = frames[3];
  if (!frame) return {};
  const match = /^at (?:(.+?) \()?(.+?):(\d+):(\d+)\)?$/.exec(frame) ?? /^(.*?)@(.+?):(\d+):(\d+)$/.exec(frame);
  if (!match) return {};
  const [, fn = "", file = "", line = "0", column = "0"] = match;
  return { location: `${fn}@${file}:${line}:${column}`, file, line: Number(line) };
}

function write(level: number, message: string): void {
  if (!isNativeMode()) return;
  const site = callSite();
  try {
    invoke(Commands.log, {
      level,
      message,
      location: site.location,
      file: site.file,
      line: site.line,
      keyValues: {},
    }).catch(() => undefined);
  } catch {
    // The bridge refused synchronously; logging must never break the caller.
  }
}

/** An Info line in the host log (nothing outside the host). */
export function hostInfo(message: string): void {
  write(LogLevel.info, message);
}

/** A Warn line in the host log (nothing outside the host). */
export function hostWarn(message: string): void {
  write(LogLevel.warn, message);
}
