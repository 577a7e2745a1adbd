// The workspace layout: the side columns' widths (percent of the window
// width, or null for the default) and whether each is collapsed, and the
// assistant panel's width. The grid's column template is computed here.

import { aBoolean, aNumber, aNumberOrNull, createPersistedStore, type PersistedStore } from "./persisted";
import type { KeyValueStorage } from "./storage";

export interface WorkspaceLayout {
  leftWidth: number | null;
  rightWidth: number | null;
  aiChatWidth: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
}

export const LAYOUT_KEY = "penwold:workspace-layout:v3";

export const DEFAULT_LAYOUT: WorkspaceLayout = { leftWidth: null, rightWidth: null, aiChatWidth: 384, leftCollapsed: false, rightCollapsed: false };

export const RAIL_WIDTH = "60px";
/** A stored width above this share of the window is not honoured (an older layout stored other units). */
export const MAX_STORED_PERCENT = 60;
export const LEFT_RANGE = { min: 320, max: 760 } as const;
export const RIGHT_RANGE = { min: 160, max: 560 } as const;
/** The open assistant panel's width in pixels. */
export const AI_CHAT_RANGE = { min: 320, max: 760 } as const;

function usable(width: number | null): width is number {
  return width !== null && Number.isFinite(width) && width > 0 && width <= MAX_STORED_PERCENT;
}

export function leftColumn(layout: Pick<WorkspaceLayout, "leftWidth" | "leftCollapsed">): string {
  if (layout.leftCollapsed) return RAIL_WIDTH;
  if (usable(layout.leftWidth)) return `clamp(${LEFT_RANGE.min}px, ${layout.leftWidth}vw, ${LEFT_RANGE.max}px)`;
  return "clamp(320px, 23vw, 480px)";
}

export function rightColumn(layout: Pick<WorkspaceLayout, "rightWidth" | "rightCollapsed">): string {
  if (layout.rightCollapsed) return RAIL_WIDTH;
  if (usable(layout.rightWidth)) return `clamp(${RIGHT_RANGE.min}px, ${layout.rightWidth}vw, ${RIGHT_RANGE.max}px)`;
  return "clamp(280px, 20vw, 380px)";
}

/** The value of `--penwold-workspace-columns`: left, a handle, the middle, a handle, right (the assistant's width while it is open). */
export function workspaceColumns(layout: WorkspaceLayout, assistantOpen = false): string {
  const right = assistantOpen && !layout.rightCollapsed ? `${clampTo(Number.isFinite(layout.aiChatWidth) ? layout.aiChatWidth : DEFAULT_LAYOUT.aiChatWidth, AI_CHAT_RANGE)}px` : rightColumn(layout);
  return `${leftColumn(layout)} 0px minmax(0, 1fr) 0px ${right}`;
}

function clampTo(value: number, range: { min: number; max: number }): number {
  return Math.min(range.max, Math.max(range.min, value));
}

/** A width in pixels as the stored percentage of the window width (two decimals). */
export function percentOf(pixels: number, windowWidth: number): number {
  return Math.round((pixels / windowWidth) * 10_000) / 100;
}

/** While dragging the left handle: the pointer's distance from the grid's left edge, clamped. */
export function leftWidthAt(pointerX: number, gridLeft: number, windowWidth: number): number {
  return percentOf(clampTo(pointerX - gridLeft, LEFT_RANGE), windowWidth);
}

/** While dragging the right handle: the pointer's distance from the grid's right edge, clamped. */
export function rightWidthAt(pointerX: number, gridRight: number, windowWidth: number): number {
  return percentOf(clampTo(gridRight - pointerX, RIGHT_RANGE), windowWidth);
}

/** While dragging the assistant's edge: the starting width plus the leftward distance, clamped. */
export function aiChatWidthAt(startWidth: number, startX: number, pointerX: number): number {
  return Math.round(clampTo(startWidth + (startX - pointerX), AI_CHAT_RANGE));
}

export interface LayoutStore extends PersistedStore<WorkspaceLayout> {
  resetWidths(): void;
}

export function createLayoutStore(storage: KeyValueStorage | null, warn?: (line: string) => void): LayoutStore {
  const store = createPersistedStore<WorkspaceLayout>({
    key: LAYOUT_KEY,
    version: 3,
    defaults: DEFAULT_LAYOUT,
    storage,
    ...(warn ? { warn } : {}),
    fields: {
      leftWidth: aNumberOrNull,
      rightWidth: aNumberOrNull,
      aiChatWidth: aNumber,
      leftCollapsed: aBoolean,
      rightCollapsed: aBoolean,
    },
  });
  return { ...store, resetWidths: () => store.patch({ leftWidth: null, rightWidth: null, aiChatWidth: DEFAULT_LAYOUT.aiChatWidth }) };
}
