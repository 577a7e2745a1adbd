// The start-up diagnostics line and the probe that follows it inside the host.

import { identitySnapshot, type IdentitySnapshot } from "./identity";

export const PROBE_INTERVAL_MS = 5_000;

export function diagnosticsLine(environment: string, location: Pick<Location, "origin" | "protocol">, native: boolean): string {
  return `boot: environment=${environment} origin=${location.origin} protocol=${location.protocol} bridge=${native ? "present" : "absent"}`;
}

function cookieProbe(doc: Document): boolean {
  try {
    doc.cookie = "penwold_probe=1; path=/";
    return doc.cookie.split(/;\s*/).includes("penwold_probe=1");
  } catch {
    return false;
  }
}

function storageProbe(storage: () => Storage): boolean {
  try {
    const local = storage();
    local.setItem("penwold_probe", "1");
    return local.getItem("penwold_probe") === "1";
  } catch {
    return false;
  }
}

function cookieCount(doc: Document): number {
  try {
    return doc.cookie.split(/;\s*/).filter((part) => part !== "").length;
  } catch {
    return 0;
  }
}

export function probeLine(identity: IdentitySnapshot, doc: Document = document, storage: () => Storage = () => window.localStorage): string {
  const cookie = cookieProbe(doc);
  const local = storageProbe(storage);
  return (
    `probe: identity=${identity.loaded ? "loaded" : "not loaded"} user=${identity.userId ?? "none"} ` +
    `session=${identity.sessionId ?? "none"} cookie=${cookie ? "ok" : "failed"} ` +
    `localStorage=${local ? "ok" : "failed"} cookies=${cookieCount(doc)}`
  );
}

/** Every 5,000 ms, writes the probe line when it differs from the last one written. */
export function startProbe(write: (line: string) => void, build: () => string = () => probeLine(identitySnapshot())): () => void {
  let last: string | null = null;
  const timer = setInterval(() => {
    const line = build();
    if (line === last) return;
    last = line;
    write(line);
  }, PROBE_INTERVAL_MS);
  return () => clearInterval(timer);
}
