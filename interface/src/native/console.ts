// Mirrors the host log's lines into the page console.

import { HostLogEvent } from "./commands";
import type { HostBridge } from "./host";

// Terminal colour and style sequences.
const ansi = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

export interface HostLogLine {
  level?: unknown;
  message?: unknown;
}

/** Writes one host log line to the console at its level. */
export function mirrorHostLine(line: HostLogLine, out: Pick<Console, "log" | "debug" | "info" | "warn" | "error"> = console): void {
  const message = String(line.message ?? "").replace(ansi, "");
  switch (line.level) {
    case 1:
      out.log(message);
      break;
    case 2:
      out.debug(message);
      break;
    case 3:
      out.info(message);
      break;
    case 4:
      out.warn(message);
      break;
    case 5:
      out.error(message);
      break;
    default:
      out.error(`unknown log level ${String(line.level)}`);
  }
}

/** Subscribes the console to the host log's event stream; resolves with the unsubscribe. */
export async function attachConsole(bridge: HostBridge): Promise<() => void> {
  const unlisten = await bridge.listen<HostLogLine>(HostLogEvent, (event) => mirrorHostLine(event.payload ?? {}), {
    target: "*",
  });
  return () => void unlisten().catch(() => undefined);
}
