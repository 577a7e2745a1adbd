// When the "drop to import" overlay shows: from a drag with files over the
// window until 700 ms after the last drag enter or over, the pointer leaving
// the window, the drop, the end of the drag, or Escape.

import { observable, type Observable } from "../lib/observable";
import { pageTimers, type Timeouts } from "../lib/timers";

export const OVERLAY_HOLD_MS = 700;

export interface DropOverlay {
  visible: Observable<boolean>;
  /** A drag enter or drag over that carries files. */
  dragged(): void;
  hide(): void;
}

export function createDropOverlay(timers: Timeouts = pageTimers): DropOverlay {
  const visible = observable(false);
  let timer: unknown = null;
  const clear = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  return {
    visible,
    dragged() {
      clear();
      if (!visible.get()) visible.set(true);
      timer = timers.setTimeout(() => {
        timer = null;
        visible.set(false);
      }, OVERLAY_HOLD_MS);
    },
    hide() {
      clear();
      if (visible.get()) visible.set(false);
    },
  };
}
