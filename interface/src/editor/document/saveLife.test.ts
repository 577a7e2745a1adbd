import { describe, expect, it } from "vitest";
import type { ManuscriptNode } from "../../manuscript";
import "../../catalog/i18n";
import {
  advance,
  expectedFor,
  hasUnsavedWork,
  initialSaveLife,
  SAVE_IDLE_MS,
  UNSENT_RETRY_MS,
  type SaveEffect,
  type SaveEvent,
  type SaveLife,
  type SendRequest,
  type SurfaceContent,
} from "./saveLife";

const treeOf = (text: string): ManuscriptNode => ({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] });
const text = (value: string): SurfaceContent => ({ contentJson: treeOf(value), contentText: value });

const v1 = new Date("2026-06-01T10:00:00Z");
const v2 = new Date("2026-06-01T10:00:05Z");
const v3 = new Date("2026-06-01T10:00:09Z");

const life = (over: Partial<SaveLife> = {}): SaveLife => ({ ...initialSaveLife, known: v1, ...over });
const autosave = (value: string): SendRequest => ({ content: text(value), kind: "autosave", quiet: true });
const other = (value: string, expected?: Date | null): SendRequest => ({ content: text(value), kind: "other", quiet: false, ...(expected !== undefined ? { expected } : {}) });
const scheduled = { firstChangeAt: 1_000 };
const unsent = { content: text("held back"), expected: v1 };

interface Case {
  name: string;
  from: SaveLife;
  event: SaveEvent;
  /** The fields of the next state that matter here. */
  to?: Partial<SaveLife>;
  effects: SaveEffect[];
}

const cases: Record<string, Case[]> = {
  scheduling: [
    { name: "a first change waits 2 s", from: life(), event: { type: "changed", now: 1_000 }, to: { scheduled: { firstChangeAt: 1_000 } }, effects: [{ type: "armSaveTimer", ms: SAVE_IDLE_MS }] },
    { name: "a change 14 s after the first waits only for the 15 s cap", from: life({ scheduled }), event: { type: "changed", now: 15_000 }, to: { scheduled }, effects: [{ type: "armSaveTimer", ms: 1_000 }] },
    { name: "a change past the cap saves at once", from: life({ scheduled }), event: { type: "changed", now: 40_000 }, to: { scheduled }, effects: [{ type: "armSaveTimer", ms: 0 }] },
    { name: "changes after the editor went away schedule nothing", from: life({ disposed: true }), event: { type: "changed", now: 1_000 }, to: { scheduled: null }, effects: [] },
    {
      name: "the timer sends the surface's text quietly and forgets the first change",
      from: life({ scheduled }),
      event: { type: "saveDue" },
      to: { scheduled: null },
      effects: [
        { type: "report", report: { phase: "saving", scope: "document", quiet: true } },
        { type: "sendCurrent", kind: "autosave", quiet: true },
      ],
    },
    { name: "a stale timer sends nothing", from: life(), event: { type: "saveDue" }, effects: [] },
    { name: "a source view's change is remembered as one", from: life(), event: { type: "changed", now: 1_000, source: true }, to: { scheduled: { firstChangeAt: 1_000, source: true } }, effects: [{ type: "armSaveTimer", ms: SAVE_IDLE_MS }] },
    {
      name: "a source view's autosave reports nothing and is parked when it fails",
      from: life({ scheduled: { firstChangeAt: 1_000, source: true } }),
      event: { type: "saveDue" },
      to: { scheduled: null },
      effects: [{ type: "sendCurrent", kind: "other", quiet: true }],
    },
    {
      name: "a source view's waiting save goes out as such when the editor goes away",
      from: life({ scheduled: { firstChangeAt: 1_000, source: true } }),
      event: { type: "disposed" },
      to: { scheduled: null, disposed: true },
      effects: [{ type: "cancelSaveTimer" }, { type: "sendCurrent", kind: "other", quiet: true }],
    },
    { name: "a save sent at once drops the scheduled one", from: life({ scheduled }), event: { type: "scheduleDropped" }, to: { scheduled: null }, effects: [{ type: "cancelSaveTimer" }] },
  ],
  replies: [
    {
      name: "an accepted save moves the known version on and reports quietly",
      from: life(),
      event: { type: "saveAnswered", send: autosave("one"), expected: v1, result: { ok: true, updatedAt: v2, title: "Renamed" }, online: true },
      to: { known: v2 },
      effects: [
        { type: "clearParked" },
        { type: "contentSaved", content: text("one"), title: "Renamed", updatedAt: v2 },
        { type: "report", report: { phase: "saved", scope: "document", quiet: true } },
      ],
    },
    {
      name: "a reply older than what is known never moves the version back",
      from: life({ known: v3 }),
      event: { type: "saveAnswered", send: other("one"), expected: v1, result: { ok: true, updatedAt: v2 }, online: true },
      to: { known: v3 },
      effects: [
        { type: "clearParked" },
        { type: "contentSaved", content: text("one"), updatedAt: v2 },
        { type: "report", report: { phase: "saved", scope: "document", quiet: false } },
      ],
    },
    {
      name: "a save on the unsent text's version clears it and its retry",
      from: life({ unsent }),
      event: { type: "saveAnswered", send: autosave("newer"), expected: v1, result: { ok: true, updatedAt: v2 }, online: true },
      to: { unsent: null, known: v2 },
      effects: [
        { type: "cancelRetryTimer" },
        { type: "clearParked" },
        { type: "contentSaved", content: text("newer"), updatedAt: v2 },
        { type: "report", report: { phase: "saved", scope: "document", quiet: true } },
      ],
    },
    {
      name: "a save on another version leaves the unsent text waiting",
      from: life({ unsent }),
      event: { type: "saveAnswered", send: autosave("newer"), expected: v2, result: { ok: true, updatedAt: v3 }, online: true },
      to: { unsent, known: v3 },
      effects: [
        { type: "clearParked" },
        { type: "contentSaved", content: text("newer"), updatedAt: v3 },
        { type: "report", report: { phase: "saved", scope: "document", quiet: true } },
      ],
    },
    {
      name: "an automatic version is told and named on the status line",
      from: life(),
      event: { type: "saveAnswered", send: autosave("one"), expected: v1, result: { ok: true, updatedAt: v2, autoVersionCreated: true, scanState: "fresh" }, online: true },
      to: { known: v2 },
      effects: [
        { type: "clearParked" },
        { type: "contentSaved", content: text("one"), updatedAt: v2, scanState: "fresh" },
        { type: "autoVersion" },
        { type: "report", report: { phase: "saved", scope: "version", message: "Autosaved version" } },
      ],
    },
    {
      name: "a first failure is logged, parked, reported saved quietly and retried",
      from: life(),
      event: { type: "saveFailed", send: other("typed"), expected: v1, error: new Error("offline"), online: false },
      to: { unsent: { content: text("typed"), expected: v1 } },
      effects: [
        { type: "log", line: "Could not save document", error: new Error("offline") },
        { type: "journal", kind: "parked", details: { online: false, characters: 5, reason: "offline" } },
        { type: "park", content: text("typed"), expected: v1 },
        { type: "report", report: { phase: "saved", scope: "document", quiet: true } },
        { type: "armRetryTimer", ms: UNSENT_RETRY_MS },
      ],
    },
    {
      name: "a later failed autosave is not logged again and keeps the newest text",
      from: life({ unsent }),
      event: { type: "saveFailed", send: autosave("newest"), expected: v1, error: new Error("offline"), online: true },
      to: { unsent: { content: text("newest"), expected: v1 } },
      effects: [
        { type: "park", content: text("newest"), expected: v1 },
        { type: "report", report: { phase: "saved", scope: "document", quiet: true } },
        { type: "armRetryTimer", ms: UNSENT_RETRY_MS },
      ],
    },
  ],
  conflicts: [
    {
      name: "a conflict opens the dialog, drops the schedule and the unsent text, and holds the text",
      from: life({ scheduled, unsent }),
      event: { type: "saveAnswered", send: autosave("mine"), expected: v1, result: { ok: false, reason: "conflict", writtenBy: "Claude" }, online: true },
      to: { scheduled: null, unsent: null, dialogOpen: true, held: text("mine"), known: v1 },
      effects: [
        { type: "report", report: { phase: "error", scope: "document", message: "Claude changed this document." } },
        { type: "journal", kind: "conflict", details: { writtenBy: "Claude", online: true } },
        { type: "cancelSaveTimer" },
        { type: "cancelRetryTimer" },
        { type: "openConflictDialog", writtenBy: "Claude" },
      ],
    },
    {
      name: "a conflict while the dialog is open only updates the held text",
      from: life({ dialogOpen: true, held: text("older") }),
      event: { type: "saveAnswered", send: autosave("newer"), expected: v1, result: { ok: false, reason: "conflict", writtenBy: null }, online: true },
      to: { dialogOpen: true, held: text("newer") },
      effects: [
        { type: "report", report: { phase: "error", scope: "document", message: "Document changed elsewhere." } },
        { type: "journal", kind: "conflict", details: { writtenBy: null, online: true } },
        { type: "cancelSaveTimer" },
        { type: "cancelRetryTimer" },
      ],
    },
    {
      name: "the answer takes what was typed since, when a save was scheduled",
      from: life({ dialogOpen: true, held: text("held"), scheduled }),
      event: { type: "conflictAnswered", reloadLatest: false },
      to: { dialogOpen: true, held: null, scheduled: null },
      effects: [{ type: "cancelSaveTimer" }, { type: "clearParked" }, { type: "settleConflict", reloadLatest: false, readTyped: true, held: text("held") }],
    },
    {
      name: "the answer after the editor went away takes the held text",
      from: life({ dialogOpen: true, held: text("held"), disposed: true }),
      event: { type: "conflictAnswered", reloadLatest: true },
      to: { held: null },
      effects: [{ type: "cancelSaveTimer" }, { type: "clearParked" }, { type: "settleConflict", reloadLatest: true, readTyped: false, held: text("held") }],
    },
    { name: "a settled answer closes the dialog and reloads", from: life({ dialogOpen: true }), event: { type: "conflictSettled", reload: true }, to: { dialogOpen: false }, effects: [{ type: "reload" }] },
    { name: "a failed copy closes the dialog and keeps the text", from: life({ dialogOpen: true }), event: { type: "conflictSettled", reload: false }, to: { dialogOpen: false }, effects: [] },
    { name: "no reload once the editor went away", from: life({ dialogOpen: true, disposed: true }), event: { type: "conflictSettled", reload: true }, to: { dialogOpen: false }, effects: [] },
  ],
  retries: [
    { name: "nothing unsent, nothing to send", from: life(), event: { type: "retryDue", busy: false }, effects: [] },
    { name: "a scheduled save goes first", from: life({ unsent, scheduled }), event: { type: "retryDue", busy: false }, effects: [{ type: "armRetryTimer", ms: UNSENT_RETRY_MS }] },
    { name: "a save on its way goes first", from: life({ unsent }), event: { type: "retryDue", busy: true }, effects: [{ type: "armRetryTimer", ms: UNSENT_RETRY_MS }] },
    { name: "the dialog decides first", from: life({ unsent, dialogOpen: true }), event: { type: "retryDue", busy: false }, effects: [{ type: "armRetryTimer", ms: UNSENT_RETRY_MS }] },
    {
      name: "the unsent text goes again on the version it was based on",
      from: life({ unsent, known: v3 }),
      event: { type: "retryDue", busy: false },
      effects: [{ type: "send", request: { content: unsent.content, kind: "other", quiet: true, expected: v1 } }],
    },
  ],
  "outside changes": [
    {
      name: "a later version reloads and names the connector's client",
      from: life(),
      event: { type: "documentSeen", updatedAt: "2026-06-01T10:00:05Z", client: " Claude ", busy: false },
      to: { known: v2 },
      effects: [{ type: "reload" }, { type: "report", report: { phase: "saved", scope: "document", message: "Claude wrote here" } }],
    },
    {
      name: "a later version without a client says it came from elsewhere",
      from: life(),
      event: { type: "documentSeen", updatedAt: v2, client: null, busy: false },
      to: { known: v2 },
      effects: [{ type: "reload" }, { type: "report", report: { phase: "saved", scope: "document", message: "Updated from elsewhere" } }],
    },
    { name: "the version already known changes nothing", from: life({ known: v2 }), event: { type: "documentSeen", updatedAt: v2, client: null, busy: false }, to: { known: v2 }, effects: [] },
    { name: "a scheduled save holds the reload back", from: life({ scheduled }), event: { type: "documentSeen", updatedAt: v3, client: null, busy: false }, to: { known: v1 }, effects: [] },
    { name: "an open dialog holds the reload back", from: life({ dialogOpen: true }), event: { type: "documentSeen", updatedAt: v3, client: null, busy: false }, to: { known: v1 }, effects: [] },
    {
      name: "unsent text holds the reload back and is sent again",
      from: life({ unsent }),
      event: { type: "documentSeen", updatedAt: v3, client: null, busy: false },
      to: { known: v1, unsent },
      effects: [{ type: "send", request: { content: unsent.content, kind: "other", quiet: true, expected: v1 } }],
    },
  ],
  "opening and going away": [
    { name: "opening keeps the later of the two versions", from: life({ known: v3, scheduled }), event: { type: "loaded", updatedAt: v2, how: "opened" }, to: { known: v3, scheduled: null }, effects: [{ type: "cancelSaveTimer" }] },
    { name: "a restored version without a date keeps the known one", from: life(), event: { type: "loaded", updatedAt: null, how: "restored" }, to: { known: v1 }, effects: [{ type: "cancelSaveTimer" }] },
    { name: "a replaced text's version is taken as it is", from: life({ known: v3 }), event: { type: "loaded", updatedAt: v2, how: "replaced" }, to: { known: v2 }, effects: [{ type: "cancelSaveTimer" }] },
    {
      name: "going away sends a scheduled save instead of dropping it",
      from: life({ scheduled }),
      event: { type: "disposed" },
      to: { scheduled: null, disposed: true },
      effects: [{ type: "cancelSaveTimer" }, { type: "sendCurrent", kind: "autosave", quiet: true }],
    },
    { name: "going away twice sends nothing more", from: life({ disposed: true }), event: { type: "disposed" }, to: { disposed: true }, effects: [] },
    { name: "unsent text stays when the editor goes away", from: life({ unsent }), event: { type: "disposed" }, to: { unsent, disposed: true }, effects: [] },
    { name: "mounted again", from: life({ disposed: true }), event: { type: "resumed" }, to: { disposed: false }, effects: [] },
    {
      name: "reopened over another editor's unsent text: holds it and retries it",
      from: life({ known: v2 }),
      event: { type: "unsentTakenOver", unsent },
      to: { unsent, known: v2 },
      effects: [{ type: "armRetryTimer", ms: UNSENT_RETRY_MS }],
    },
    { name: "the unsent text handed over to a later editor: no more retries", from: life({ unsent, disposed: true }), event: { type: "unsentHandedOver" }, to: { unsent: null }, effects: [{ type: "cancelRetryTimer" }] },
  ],
};

describe.each(Object.entries(cases))("the save life: %s", (_group, table) => {
  it.each(table)("$name", ({ from, event, to, effects }) => {
    const before = structuredClone(from);
    const next = advance(from, event);
    expect(next.effects).toEqual(effects);
    if (to) expect(next.state).toMatchObject(to);
    // The transition is pure: the state it was given is left as it was.
    expect(from).toEqual(before);
  });
});

describe("the save life's questions", () => {
  it.each([
    { name: "nothing waits", state: life(), busy: false, unsaved: false },
    { name: "a scheduled save", state: life({ scheduled }), busy: false, unsaved: true },
    { name: "unsent text", state: life({ unsent }), busy: false, unsaved: true },
    { name: "a save on its way", state: life(), busy: true, unsaved: true },
    { name: "an open dialog", state: life({ dialogOpen: true }), busy: false, unsaved: true },
  ])("the leave-page guard with $name", ({ state, busy, unsaved }) => {
    expect(hasUnsavedWork(state, busy)).toBe(unsaved);
  });

  it("bases a queued save on the version known when it starts, unless it carries its own", () => {
    expect(expectedFor(life({ known: v2 }), autosave("a"))).toBe(v2);
    expect(expectedFor(life({ known: v2 }), other("a", v1))).toBe(v1);
    expect(expectedFor(life({ known: v2 }), other("a", null))).toBeNull();
  });

  it("runs a typing burst to one save at the cap, then one 2 s after the last change", () => {
    // Changes every second for 20 s: the timer is armed for less each time
    // until the cap, and the save that fires starts a new stretch.
    let state = life();
    const armed: number[] = [];
    for (let now = 0; now <= 20_000; now += 1_000) {
      const step = advance(state, { type: "changed", now });
      state = step.state;
      const arm = step.effects.find((effect) => effect.type === "armSaveTimer");
      armed.push(arm && arm.type === "armSaveTimer" ? now + arm.ms : NaN);
      if (now + 1_000 > armed[armed.length - 1]!) state = advance(state, { type: "saveDue" }).state;
    }
    expect(armed.slice(0, 13)).toEqual([2_000, 3_000, 4_000, 5_000, 6_000, 7_000, 8_000, 9_000, 10_000, 11_000, 12_000, 13_000, 14_000]);
    // From 13 s on every change still lands on the 15 s cap…
    expect(armed.slice(13, 16)).toEqual([15_000, 15_000, 15_000]);
    // …which fired; the change at 16 s begins the next stretch.
    expect(armed[16]).toBe(18_000);
  });
});
