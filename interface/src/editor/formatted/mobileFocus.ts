/** A small screen is one at most 767 px wide. */
export const SMALL_SCREEN_MAX_WIDTH = 767;
/** The on-screen keyboard is taken to be open when it hides more than this much of the window. */
const KEYBOARD_THRESHOLD = 80;

const TEXT_INPUT_TYPES = new Set(["", "text", "search", "email", "url", "tel", "password", "number"]);

export function isSmallScreen(view: Window = window): boolean {
  if (typeof view.matchMedia === "function") return view.matchMedia(`(max-width: ${SMALL_SCREEN_MAX_WIDTH}px)`).matches;
  return view.innerWidth <= SMALL_SCREEN_MAX_WIDTH;
}

/** A text field or an editable surface. */
export function isTextEntry(element: Element | null): element is HTMLElement {
  if (!(element instanceof HTMLElement)) return false;
  if (element instanceof HTMLTextAreaElement) return !element.disabled;
  if (element instanceof HTMLInputElement) return !element.disabled && TEXT_INPUT_TYPES.has(element.type.toLowerCase());
  if (element.isContentEditable) return true;
  const editable = element.getAttribute("contenteditable");
  return editable === "" || editable === "true" || editable === "plaintext-only";
}

export function keyboardOpen(view: Window = window): boolean {
  const visual = view.visualViewport;
  if (!visual) return true;
  return view.innerHeight - visual.height > KEYBOARD_THRESHOLD;
}

/**
 * Reports whether the writer is typing in the writing surface on a small
 * screen: true on focusing a field or the editable surface inside it, false on
 * the next frame after focus leaves them, re-checked on window and visual
 * viewport resizes, and false when it stops.
 */
export function watchMobileEditorFocus(surface: Element, report: (focused: boolean) => void, view: Window = window): () => void {
  const doc = surface.ownerDocument;
  const focusedInside = () => {
    const active = doc.activeElement;
    return isTextEntry(active) && surface.contains(active);
  };
  let frame: number | null = null;
  const onFocusIn = (event: Event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (isSmallScreen(view) && isTextEntry(target) && surface.contains(target)) report(true);
  };
  const onFocusOut = () => {
    if (frame !== null) view.cancelAnimationFrame(frame);
    frame = view.requestAnimationFrame(() => {
      frame = null;
      if (!(isSmallScreen(view) && focusedInside())) report(false);
    });
  };
  const onResize = () => {
    if (!isSmallScreen(view)) report(false);
    else report(focusedInside() && keyboardOpen(view));
  };
  surface.addEventListener("focusin", onFocusIn);
  surface.addEventListener("focusout", onFocusOut);
  view.addEventListener("resize", onResize);
  view.visualViewport?.addEventListener("resize", onResize);
  return () => {
    if (frame !== null) view.cancelAnimationFrame(frame);
    surface.removeEventListener("focusin", onFocusIn);
    surface.removeEventListener("focusout", onFocusOut);
    view.removeEventListener("resize", onResize);
    view.visualViewport?.removeEventListener("resize", onResize);
    report(false);
  };
}
