// The page's view of the desktop host. The host installs one global bridge
// object at document start; its presence is what "native mode" means. In a
// plain browser it is absent and every native path is skipped.

export interface HostChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
}

/** What a listener receives: the event's name, the listener's event id and the payload. */
export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface HostBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** `target` is "*" for any window (the default) or a window label; resolves with the unsubscribe. */
  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void, options?: { target?: string }): Promise<() => Promise<void>>;
  unlisten(event: string, eventId: number): Promise<void>;
  Channel: new <T = unknown>(handler?: (message: T) => void) => HostChannel<T>;
}

declare global {
  interface Window {
    __PENWOLD__?: HostBridge;
  }
}

/** The host bridge, read once when this module loads. */
const bridge: HostBridge | undefined = typeof window === "undefined" ? undefined : window.__PENWOLD__;

export function isNativeMode(): boolean {
  return bridge !== undefined;
}

export function hostBridge(): HostBridge {
  if (!bridge) throw new Error("The desktop host is not present.");
  return bridge;
}

/** Invokes a host command; rejects with the command's error text. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return hostBridge().invoke<T>(command, args);
}

/** The text of a rejected host command (always a plain string from the host). */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
