// The save life of one open document as a value: whether a save is scheduled,
// text the service did not take, the conflict dialog, and the newest version
// this editor knows. `advance(state, event)` is pure: it returns the next
// state and the effects (timers, requests, reports, dialogs) the controller
// carries out. Nothing here reads a clock or the surface; events bring the
// time and the text.

import type { ManuscriptNode } from "../../manuscript";
import type { SaveResult, ScanState } from "../../workspace/records/types";
import type { SaveScope, SaveState } from "../../workspace/state/saveStatus";
import { conflictStatusMessage } from "./conflicts";

/** A save goes out this long after the last change… */
export const SAVE_IDLE_MS = 2000;
/** …but never later than this after the first change since the previous save. */
export const SAVE_MAX_WAIT_MS = 15000;
/** How often text the service did not take is sent again. */
export const UNSENT_RETRY_MS = 15000;

export interface SurfaceContent {
  contentJson: ManuscriptNode;
  contentText: string;
}

export type SaveKind = "autosave" | "other";

export interface SaveLife {
  /** A save waits for its timer; `firstChangeAt` is the first change since the previous save. */
  scheduled: { firstChangeAt: number; source?: boolean } | null;
  /** Text the service did not take, with the version it was based on; retried until it is taken or conflicts. */
  unsent: { content: SurfaceContent; expected: Date | null } | null;
  /** The conflict dialog is open (until its answer has been carried out). */
  dialogOpen: boolean;
  /** The latest conflicting text, for the copy the dialog may ask for. */
  held: SurfaceContent | null;
  /** The newest `updatedAt` this editor knows of: the version the next save is based on. */
  known: Date | null;
  /** The editor went away; saves already on their way still finish. */
  disposed: boolean;
}

export const initialSaveLife: SaveLife = { scheduled: null, unsent: null, dialogOpen: false, held: null, known: null, disposed: false };

/** One save the controller sends through its queue; `expected` absent means "the version known when it starts". */
export interface SendRequest {
  content: SurfaceContent;
  kind: SaveKind;
  quiet: boolean;
  expected?: Date | null;
}

export type SaveEvent =
  /** `source`: the change was made in a source view, whose autosave is quiet and parked when it fails. */
  | { type: "changed"; now: number; source?: boolean }
  | { type: "saveDue" }
  /** The document was (re)opened, replaced, or a version restored: the scheduled save is dropped. */
  | { type: "loaded"; updatedAt: Date | null; how: "opened" | "replaced" | "restored" }
  /** A save is sent at once (undo, a version, a flush): the scheduled one is dropped. */
  | { type: "scheduleDropped" }
  | { type: "saveAnswered"; send: SendRequest; expected: Date | null; result: SaveResult; online: boolean }
  | { type: "saveFailed"; send: SendRequest; expected: Date | null; error: unknown; online: boolean }
  /** The retry timer, coming back online, focus: `busy` while saves are queued or running. */
  | { type: "retryDue"; busy: boolean }
  | { type: "conflictAnswered"; reloadLatest: boolean }
  /** The dialog's answer has been carried out; `reload` when the latest text should be shown. */
  | { type: "conflictSettled"; reload: boolean }
  /** The workspace's copy of this document changed. */
  | { type: "documentSeen"; updatedAt: Date | string; client: string | null; busy: boolean }
  | { type: "disposed" }
  | { type: "resumed" }
  /** Reopened while another editor of this document held unsent text: this one holds it now. */
  | { type: "unsentTakenOver"; unsent: { content: SurfaceContent; expected: Date | null } }
  /** A later editor of this document took this one's unsent text over. */
  | { type: "unsentHandedOver" };

export interface StatusReport {
  phase: SaveState;
  scope: SaveScope;
  message?: string;
  quiet?: boolean;
}

export type SaveEffect =
  | { type: "armSaveTimer"; ms: number }
  | { type: "cancelSaveTimer" }
  | { type: "armRetryTimer"; ms: number }
  | { type: "cancelRetryTimer" }
  /** Read the surface and send what it holds (nothing when there is no surface). */
  | { type: "sendCurrent"; kind: SaveKind; quiet: boolean }
  | { type: "send"; request: SendRequest }
  | { type: "report"; report: StatusReport }
  | { type: "log"; line: string; error: unknown }
  | { type: "journal"; kind: "parked" | "conflict"; details: Record<string, unknown> }
  | { type: "park"; content: SurfaceContent; expected: Date | null }
  | { type: "clearParked" }
  /** `title` absent: the document's title now. */
  | { type: "contentSaved"; content: SurfaceContent; title?: string; updatedAt: Date; scanState?: ScanState }
  | { type: "autoVersion" }
  | { type: "openConflictDialog"; writtenBy: string | null }
  /** Carry the answer out: `readTyped` when what was typed after the conflict is the latest text, else `held`. */
  | { type: "settleConflict"; reloadLatest: boolean; readTyped: boolean; held: SurfaceContent | null }
  /** Show the stored text again (bumps the reload counter). */
  | { type: "reload" };

export interface Transition {
  state: SaveLife;
  effects: SaveEffect[];
}

export const timeOf = (value: Date | string | null | undefined): number => {
  if (value === null || value === undefined) return Number.NEGATIVE_INFINITY;
  const ms = value instanceof Date ? value.getTime() : Date.parse(value);
  return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
};

const later = (a: Date | null, b: Date | null): Date | null => (timeOf(b) > timeOf(a) ? b : a);

const asDate = (value: Date | string): Date => (value instanceof Date ? value : new Date(value));

/** The version a queued save is based on, read when it starts: each save goes on the one the previous returned. */
export function expectedFor(state: SaveLife, send: SendRequest): Date | null {
  return send.expected !== undefined ? send.expected : state.known;
}

/** Text of this document has not reached the service (with `busy`, the queue): the leave-page guard. */
export function hasUnsavedWork(state: SaveLife, busy: boolean): boolean {
  return state.scheduled !== null || state.unsent !== null || busy || state.dialogOpen;
}

const dropSchedule = (state: SaveLife, effects: SaveEffect[]): SaveLife => {
  effects.push({ type: "cancelSaveTimer" });
  return state.scheduled ? { ...state, scheduled: null } : state;
};

/** Sends the unsent text again unless a newer save is on its way or a dialog decides. */
function retry(state: SaveLife, busy: boolean): Transition {
  const { unsent } = state;
  if (!unsent) return { state, effects: [] };
  if (state.scheduled || busy || state.dialogOpen) return { state, effects: [{ type: "armRetryTimer", ms: UNSENT_RETRY_MS }] };
  return { state, effects: [{ type: "send", request: { content: unsent.content, kind: "other", quiet: true, expected: unsent.expected } }] };
}

function answered(state: SaveLife, event: Extract<SaveEvent, { type: "saveAnswered" }>): Transition {
  const { send, expected, result } = event;
  const effects: SaveEffect[] = [];
  if (!result.ok) {
    effects.push({ type: "report", report: { phase: "error", scope: "document", message: conflictStatusMessage(result.writtenBy) } });
    effects.push({ type: "journal", kind: "conflict", details: { writtenBy: result.writtenBy, online: event.online } });
    let next = dropSchedule(state, effects);
    effects.push({ type: "cancelRetryTimer" });
    next = { ...next, unsent: null, held: send.content };
    if (!next.dialogOpen) {
      next = { ...next, dialogOpen: true };
      effects.push({ type: "openConflictDialog", writtenBy: result.writtenBy });
    }
    return { state: next, effects };
  }
  let next: SaveLife = { ...state, known: later(state.known, result.updatedAt) };
  // A later text built on the same version carries everything the unsent one held.
  if (next.unsent && timeOf(next.unsent.expected) === timeOf(expected)) {
    next = { ...next, unsent: null };
    effects.push({ type: "cancelRetryTimer" });
  }
  effects.push({ type: "clearParked" });
  effects.push({
    type: "contentSaved",
    content: send.content,
    ...(result.title !== undefined ? { title: result.title } : {}),
    updatedAt: result.updatedAt,
    ...(result.scanState ? { scanState: result.scanState } : {}),
  });
  if (result.autoVersionCreated) {
    effects.push({ type: "autoVersion" });
    effects.push({ type: "report", report: { phase: "saved", scope: "version", message: "Autosaved version" } });
  } else {
    effects.push({ type: "report", report: { phase: "saved", scope: "document", quiet: send.quiet } });
  }
  return { state: next, effects };
}

function failed(state: SaveLife, event: Extract<SaveEvent, { type: "saveFailed" }>): Transition {
  const { send, expected, error } = event;
  const effects: SaveEffect[] = [];
  // Logged once per stretch of unsent text, not on every retry.
  if (!state.unsent) effects.push({ type: "log", line: send.kind === "autosave" ? "Could not autosave document" : "Could not save document", error });
  if (send.kind !== "autosave") {
    effects.push({
      type: "journal",
      kind: "parked",
      details: { online: event.online, characters: send.content.contentText.length, reason: error instanceof Error ? error.message : String(error) },
    });
  }
  effects.push({ type: "park", content: send.content, expected });
  effects.push({ type: "report", report: { phase: "saved", scope: "document", quiet: true } });
  effects.push({ type: "armRetryTimer", ms: UNSENT_RETRY_MS });
  return { state: { ...state, unsent: { content: send.content, expected } }, effects };
}

export function advance(state: SaveLife, event: SaveEvent): Transition {
  switch (event.type) {
    case "changed": {
      if (state.disposed) return { state, effects: [] };
      const firstChangeAt = state.scheduled?.firstChangeAt ?? event.now;
      const ms = Math.max(0, Math.min(SAVE_IDLE_MS, firstChangeAt + SAVE_MAX_WAIT_MS - event.now));
      return { state: { ...state, scheduled: event.source ? { firstChangeAt, source: true } : { firstChangeAt } }, effects: [{ type: "armSaveTimer", ms }] };
    }
    case "saveDue":
      if (!state.scheduled) return { state, effects: [] };
      if (state.scheduled.source) return { state: { ...state, scheduled: null }, effects: [{ type: "sendCurrent", kind: "other", quiet: true }] };
      return {
        state: { ...state, scheduled: null },
        effects: [
          { type: "report", report: { phase: "saving", scope: "document", quiet: true } },
          { type: "sendCurrent", kind: "autosave", quiet: true },
        ],
      };
    case "scheduleDropped": {
      const effects: SaveEffect[] = [];
      return { state: dropSchedule(state, effects), effects };
    }
    case "loaded": {
      const effects: SaveEffect[] = [];
      let next = dropSchedule(state, effects);
      if (event.how === "replaced" && event.updatedAt) next = { ...next, known: event.updatedAt };
      else next = { ...next, known: later(next.known, event.updatedAt) };
      return { state: next, effects };
    }
    case "saveAnswered":
      return answered(state, event);
    case "saveFailed":
      return failed(state, event);
    case "retryDue":
      return retry(state, event.busy);
    case "conflictAnswered": {
      const effects: SaveEffect[] = [];
      // Whatever was typed after the last conflicting save is the latest text too.
      const readTyped = state.scheduled !== null && !state.disposed;
      const next = dropSchedule(state, effects);
      effects.push({ type: "clearParked" });
      effects.push({ type: "settleConflict", reloadLatest: event.reloadLatest, readTyped, held: state.held });
      return { state: { ...next, held: null }, effects };
    }
    case "conflictSettled":
      return { state: { ...state, dialogOpen: false }, effects: event.reload && !state.disposed ? [{ type: "reload" }] : [] };
    case "documentSeen": {
      // The writer's own text is waiting: the next save conflicts and the dialog decides.
      if (state.scheduled || state.unsent || state.dialogOpen) {
        return state.unsent && !state.scheduled ? retry(state, event.busy) : { state, effects: [] };
      }
      if (timeOf(event.updatedAt) <= timeOf(state.known)) return { state, effects: [] };
      const client = event.client?.trim();
      return {
        state: { ...state, known: asDate(event.updatedAt) },
        effects: [{ type: "reload" }, { type: "report", report: { phase: "saved", scope: "document", message: client ? `${client} wrote here` : "Updated from elsewhere" } }],
      };
    }
    case "disposed": {
      if (state.disposed) return { state, effects: [] };
      // A save still waiting for its timer goes out now rather than being dropped.
      const effects: SaveEffect[] = [];
      if (state.scheduled) {
        effects.push({ type: "cancelSaveTimer" }, { type: "sendCurrent", kind: state.scheduled.source ? "other" : "autosave", quiet: true });
      }
      return { state: { ...state, scheduled: null, disposed: true }, effects };
    }
    case "resumed":
      return state.disposed ? { state: { ...state, disposed: false }, effects: [] } : { state, effects: [] };
    case "unsentTakenOver":
      return { state: { ...state, unsent: event.unsent }, effects: [{ type: "armRetryTimer", ms: UNSENT_RETRY_MS }] };
    case "unsentHandedOver":
      return state.unsent ? { state: { ...state, unsent: null }, effects: [{ type: "cancelRetryTimer" }] } : { state, effects: [] };
  }
}
