// The hybrid view's own context menu at the pointer: clipboard, footnote and
// page break, the line commands, the wraps, history and the views.

import { useLingui } from "@lingui/react/macro";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { currentViewport, MENU_WIDTH, placeMenu, type MenuPlacement } from "../formatted/menuPlacement";
import type { HybridViewHandle } from "./HybridView";
import { PAGE_BREAK_SOURCE } from "./textCommands";

export interface HybridContextMenuProps {
  at: { x: number; y: number };
  hasSelection: boolean;
  hybrid: HybridViewHandle;
  history: { canUndo: boolean; canRedo: boolean; undo(): void; redo(): void };
  prompt(request: { title: string; placeholder?: string; defaultValue?: string }): Promise<string | null>;
  switchTo(view: "formatted" | "markup"): void;
  openWritingPreferences?(): void;
  /** Present when notes can be added. */
  onAddNote?(): void;
  onClose(): void;
}

export function HybridContextMenu(props: HybridContextMenuProps) {
  const { at, hybrid, history, prompt, onClose } = props;
  const { t } = useLingui();
  const panel = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const height = panel.current?.scrollHeight ?? 0;
    setPlacement(placeMenu(at, { width: panel.current?.offsetWidth || MENU_WIDTH, height }, currentViewport()));
  }, [at]);

  useEffect(() => {
    const close = () => closeRef.current();
    const onPointerDown = (event: Event) => {
      if (!(event.target instanceof Node) || !panel.current?.contains(event.target)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
      hybrid.focus();
    };
    document.addEventListener("mousedown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("mousedown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("resize", close);
    };
  }, [hybrid]);

  const item = (label: string, action: () => void, disabled = false): ReactNode => (
    <button
      key={label}
      type="button"
      role="menuitem"
      className="penwold-menu-item"
      disabled={disabled}
      onClick={() => {
        onClose();
        action();
      }}
    >
      <span className="penwold-menu-check" aria-hidden="true" />
      <span className="penwold-menu-label">{label}</span>
    </button>
  );
  const separator = (key: string) => <div key={key} role="separator" className="penwold-menu-separator" />;

  const footnote = async () => {
    const answer = await prompt({ title: t`Footnote`, placeholder: t`Footnote text` });
    if (answer !== null && answer.trim() !== "") hybrid.insertFootnote(answer.trim());
  };
  const link = async () => {
    const answer = await prompt({ title: t`Link`, placeholder: t`Link URL` });
    if (answer !== null) hybrid.wrapSelection("[", `](${answer.trim()})`);
  };

  const entries: ReactNode[] = [
    item(t`Cut`, () => void hybrid.cut(), !props.hasSelection),
    item(t`Copy`, () => void hybrid.copy(), !props.hasSelection),
    item(t`Paste`, () => void hybrid.paste()),
    separator("clipboard"),
    ...(props.onAddNote ? [item(t`Add note`, props.onAddNote, !props.hasSelection)] : []),
    item(t`Insert footnote`, () => void footnote()),
    item(t`Insert page break`, () => hybrid.insertText(PAGE_BREAK_SOURCE)),
    separator("blocks"),
    item(t`Paragraph`, () => hybrid.setHeading(0)),
    item(t`Heading 1`, () => hybrid.setHeading(1)),
    item(t`Heading 2`, () => hybrid.setHeading(2)),
    item(t`Heading 3`, () => hybrid.setHeading(3)),
    separator("marks"),
    item(t`Bold`, () => hybrid.toggleWrap("**")),
    item(t`Italic`, () => hybrid.toggleWrap("*")),
    item(t`Strikethrough`, () => hybrid.toggleWrap("~~")),
    item(t`Code`, () => hybrid.toggleWrap("`")),
    item(t`Highlight`, () => hybrid.wrapSelection("<mark>", "</mark>")),
    item(t`Link`, () => void link()),
    separator("lists"),
    item(t`Quote`, () => hybrid.toggleLinePrefix("> ")),
    item(t`Bullet list`, () => hybrid.toggleLinePrefix("- ")),
    item(t`Numbered list`, () => hybrid.toggleOrderedList()),
    separator("history"),
    item(t`Undo`, () => history.undo(), !history.canUndo),
    item(t`Redo`, () => history.redo(), !history.canRedo),
    separator("views"),
    item(t`Formatted`, () => props.switchTo("formatted")),
    item(t`Markup`, () => props.switchTo("markup")),
  ];
  if (props.openWritingPreferences) {
    const open = props.openWritingPreferences;
    entries.push(item(t`Writing preferences`, () => open()));
  }

  return createPortal(
    <div
      ref={panel}
      role="menu"
      aria-label={t`Text actions`}
      className="penwold-context-menu"
      data-penwold-context-menu="true"
      style={{ left: placement?.left ?? at.x, top: placement?.top ?? at.y, maxHeight: placement?.maxHeight, visibility: placement ? "visible" : "hidden" }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {entries}
    </div>,
    document.body,
  );
}
