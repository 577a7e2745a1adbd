/** The visible part of the page: the visual viewport where there is one. */
export interface ViewportBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface MenuPlacement {
  left: number;
  top: number;
  maxHeight: number;
}

export const MENU_WIDTH = 224;
export const MENU_MAX_HEIGHT = 420;
export const MENU_MARGIN = 8;
const MENU_MIN_HEIGHT = 160;

/**
 * Where the context menu goes for a pointer at (x, y): an 8 px margin inside
 * the viewport on every side, opening upwards from the pointer when it would
 * pass the bottom. Its height is at most 420 px and at most the larger of
 * 160 px and the viewport's height less 16.
 */
export function placeMenu(
  pointer: { x: number; y: number },
  menu: { width?: number; height: number },
  viewport: ViewportBox,
): MenuPlacement {
  const width = menu.width ?? MENU_WIDTH;
  const maxHeight = Math.min(MENU_MAX_HEIGHT, Math.max(MENU_MIN_HEIGHT, viewport.height - 2 * MENU_MARGIN));
  const height = Math.min(menu.height, maxHeight);
  const right = viewport.left + viewport.width;
  const bottom = viewport.top + viewport.height;
  const left = Math.max(viewport.left + MENU_MARGIN, Math.min(pointer.x, right - width - MENU_MARGIN));
  let top = pointer.y;
  if (top + height > bottom - MENU_MARGIN) top = pointer.y - height;
  top = Math.max(viewport.top + MENU_MARGIN, Math.min(top, bottom - height - MENU_MARGIN));
  return { left, top, maxHeight };
}

/** The page's visual viewport, or the window's box without one. */
export function currentViewport(view: Window = window): ViewportBox {
  const visual = view.visualViewport;
  if (visual) return { left: visual.offsetLeft, top: visual.offsetTop, width: visual.width, height: visual.height };
  return { left: 0, top: 0, width: view.innerWidth, height: view.innerHeight };
}
