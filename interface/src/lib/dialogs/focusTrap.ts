// Keeps the keyboard inside the top-most open dialog: Tab and Shift+Tab go
// round its controls, and a focus that slipped out (to the page behind) comes
// back on the next Tab. Dialogs stack: a confirmation over the Trash traps
// the keys until it closes, then the Trash does again.

import { useEffect, type RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

const open: HTMLElement[] = [];

/** The controls of `root` that Tab reaches, in order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[hidden], [inert]"));
}

function onKey(event: KeyboardEvent) {
  if (event.key !== "Tab") return;
  const root = open[open.length - 1];
  if (!root) return;
  const items = focusableIn(root);
  event.preventDefault();
  if (items.length === 0) return;
  const active = document.activeElement instanceof HTMLElement && root.contains(document.activeElement) ? document.activeElement : null;
  const at = active ? items.indexOf(active) : -1;
  const next = at === -1 ? (event.shiftKey ? items.length - 1 : 0) : (at + (event.shiftKey ? -1 : 1) + items.length) % items.length;
  items[next]!.focus();
}

/** Traps Tab in the element `ref` holds while the calling dialog is mounted (and `active`). */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, active = true) {
  useEffect(() => {
    const root = ref.current;
    if (!root || !active) return;
    if (open.length === 0) document.addEventListener("keydown", onKey, true);
    open.push(root);
    return () => {
      const at = open.lastIndexOf(root);
      if (at !== -1) open.splice(at, 1);
      if (open.length === 0) document.removeEventListener("keydown", onKey, true);
    };
  }, [ref, active]);
}
