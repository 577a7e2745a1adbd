// The clock, timeouts and animation frames the editor runs on. Everything
// time-driven in the editor takes these, so tests drive it with fake timers
// and the component passes the page's.

import { pageFrames, pageTimers, type Clock, type Frames, type Timeouts } from "../lib/timers";

export type EditorTimers = Clock & Timeouts & Frames;

export const browserEditorTimers: EditorTimers = {
  now: pageTimers.now,
  setTimeout: pageTimers.setTimeout,
  clearTimeout: pageTimers.clearTimeout,
  ...pageFrames,
};
