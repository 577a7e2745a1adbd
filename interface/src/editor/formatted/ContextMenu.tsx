import { useLingui } from "@lingui/react/macro";
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import { useEditorState } from "@tiptap/react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { newFootnoteId } from "../../manuscript";
import { activeFormats } from "./activeFormats";
import { copySelection, copyText, pasteFromClipboard } from "./clipboard";
import { currentViewport, MENU_WIDTH, placeMenu, type MenuPlacement } from "./menuPlacement";
import { selectionText } from "./selectionText";
import type { FormattedViewProps } from "./FormattedView";

export interface ContextMenuProps extends Pick<
  FormattedViewProps,
  "history" | "annotations" | "onAddAnnotation" | "onUpdateAnnotation" | "assistant" | "views" | "openWritingPreferences"
> {
  editor: Editor;
  /** The pointer where the menu opened (client coordinates). */
  at: { x: number; y: number };
  prompt: NonNullable<FormattedViewProps["prompt"]>;
  onClose(): void;
}

/** The note whose range holds the whole selection, if any. */
export function enclosingAnnotation<T extends { rangeFrom: number; rangeTo: number; state: string }>(
  annotations: readonly T[],
  from: number,
  to: number,
): T | undefined {
  return annotations.find((note) => note.state !== "ignored" && note.rangeFrom <= from && to <= note.rangeTo);
}

function isBlank(answer: string | null): answer is null {
  return answer === null || answer.trim() === "";
}

/** What the menu shows of the editor, read only while it is open. */
function useMenuState(editor: Editor) {
  return useEditorState({
    editor,
    selector: ({ editor: current }) => {
      const { selection } = current.state;
      const footnote = selection instanceof NodeSelection && selection.node.type.name === "footnoteReference";
      return {
        from: selection.from,
        to: selection.to,
        empty: selection.empty,
        footnote,
        ...activeFormats(current),
      };
    },
  });
}

/** The formatted view's context menu, in a portal, placed inside the visual viewport. */
export function ContextMenu(props: ContextMenuProps) {
  const { editor, at, prompt, onClose, history, annotations } = props;
  const { t } = useLingui();
  const state = useMenuState(editor);
  const panel = useRef<HTMLDivElement>(null);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const place = () => {
      const height = panel.current?.scrollHeight ?? 0;
      setPlacement(placeMenu(at, { width: panel.current?.offsetWidth || MENU_WIDTH, height }, currentViewport()));
    };
    place();
    const frame = requestAnimationFrame(place);
    const visual = window.visualViewport;
    visual?.addEventListener("resize", place);
    visual?.addEventListener("scroll", place);
    return () => {
      cancelAnimationFrame(frame);
      visual?.removeEventListener("resize", place);
      visual?.removeEventListener("scroll", place);
    };
  }, [at]);

  useEffect(() => {
    const close = () => closeRef.current();
    const onPointerDown = (event: Event) => {
      if (!(event.target instanceof Node) || !panel.current?.contains(event.target)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close();
        editor.commands.focus();
        return;
      }
      if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
      const items = [...(panel.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]:not(:disabled)") ?? [])];
      if (items.length === 0) return;
      event.preventDefault();
      const current = items.indexOf(document.activeElement as HTMLButtonElement);
      const step = event.key === "ArrowDown" ? 1 : -1;
      const next = current === -1 ? (step === 1 ? 0 : items.length - 1) : (current + step + items.length) % items.length;
      items[next]!.focus();
    };
    document.addEventListener("mousedown", onPointerDown, true);
    document.addEventListener("touchstart", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("resize", close);
    return () => {
      document.removeEventListener("mousedown", onPointerDown, true);
      document.removeEventListener("touchstart", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("resize", close);
    };
  }, [editor]);

  // Where the menu opened: the end of what the right click selected. Focusing
  // the editor again may move the browser's caret, so a break goes here.
  const [openedAt] = useState(() => editor.state.selection.to);
  const chain = () => editor.chain().focus();
  const selected = () => selectionText(editor.state);
  const visible = annotations.filter((note) => note.state !== "ignored");
  const inside = enclosingAnnotation(visible, state.from, state.to);

  const item = (label: string, action: () => void, options: { active?: boolean; disabled?: boolean } = {}): ReactNode => (
    <button
      key={label}
      type="button"
      role="menuitem"
      className={options.active ? "penwold-menu-item penwold-menu-item-active" : "penwold-menu-item"}
      data-active={options.active ? "true" : undefined}
      disabled={options.disabled}
      onClick={() => {
        // The text takes the keyboard back at once: the chosen button goes
        // away with the menu, and the next key must not land on the page.
        if (!editor.isDestroyed) editor.view.focus();
        onClose();
        action();
      }}
    >
      <span className="penwold-menu-check" aria-hidden="true">
        {options.active ? "✓" : ""}
      </span>
      <span className="penwold-menu-label">{label}</span>
    </button>
  );
  const separator = (key: string) => <div key={key} role="separator" className="penwold-menu-separator" />;

  const addNote = async () => {
    const { from, to } = editor.state.selection;
    const quote = copyText(editor);
    const answer = await prompt({ title: t`Hidden note`, placeholder: t`Add a hidden note for this passage` });
    if (isBlank(answer)) return;
    await props.onAddAnnotation?.({ rangeFrom: from, rangeTo: to, quote, body: answer });
  };
  const editNote = async () => {
    if (!inside) return;
    const answer = await prompt({ title: t`Edit note`, placeholder: t`Note text`, defaultValue: inside.body });
    if (isBlank(answer)) return;
    await props.onUpdateAnnotation?.(inside.id, answer.trim());
  };
  const editFootnote = async () => {
    const selection = editor.state.selection;
    if (!(selection instanceof NodeSelection)) return;
    const pos = selection.from;
    const body = typeof selection.node.attrs.body === "string" ? selection.node.attrs.body : "";
    const answer = await prompt({ title: t`Edit footnote`, placeholder: t`Footnote text`, defaultValue: body });
    if (answer === null || editor.isDestroyed) return;
    const node = editor.state.doc.nodeAt(pos);
    if (node?.type.name !== "footnoteReference") return;
    editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, body: answer.trim() }));
  };
  const insertFootnote = async () => {
    const end = editor.state.selection.to;
    const answer = await prompt({ title: t`Footnote`, placeholder: t`Footnote text` });
    if (isBlank(answer) || editor.isDestroyed) return;
    const at = Math.min(end, editor.state.doc.content.size);
    chain().setTextSelection(at).insertFootnoteReference({ id: newFootnoteId(), body: answer.trim(), label: "" }).run();
  };
  const editLink = async () => {
    const href = editor.getAttributes("link").href;
    const answer = await prompt({ title: t`Link`, placeholder: t`Link URL`, defaultValue: typeof href === "string" ? href : "" });
    if (answer === null || editor.isDestroyed) return;
    if (answer.trim() === "") chain().extendMarkRange("link").unsetLink().run();
    else chain().extendMarkRange("link").setLink({ href: answer.trim() }).run();
  };

  const entries: ReactNode[] = [
    item(t`Cut`, () => {
      void copySelection(editor).then(() => {
        if (!editor.isDestroyed) chain().deleteSelection().run();
      });
    }),
    item(t`Copy`, () => void copySelection(editor)),
    item(t`Paste`, () => void pasteFromClipboard(editor)),
    separator("clipboard"),
  ];
  if (props.onAddAnnotation && !state.empty) entries.push(item(t`Add note`, () => void addNote(), { disabled: inside !== undefined }));
  if (props.onUpdateAnnotation && inside) entries.push(item(t`Edit note`, () => void editNote()));
  entries.push(
    state.footnote ? item(t`Edit footnote`, () => void editFootnote()) : item(t`Insert footnote`, () => void insertFootnote()),
    item(t`Insert page break`, () => chain().insertPageBreak({ kind: "page", at: openedAt }).run()),
    separator("blocks"),
    item(t`Paragraph`, () => chain().setParagraph().run(), { active: state.paragraph }),
    item(t`Heading 1`, () => chain().toggleHeading({ level: 1 }).run(), { active: state.heading1 }),
    item(t`Heading 2`, () => chain().toggleHeading({ level: 2 }).run(), { active: state.heading2 }),
    item(t`Heading 3`, () => chain().toggleHeading({ level: 3 }).run(), { active: state.heading3 }),
    separator("marks"),
    item(t`Bold`, () => chain().toggleBold().run(), { active: state.bold }),
    item(t`Italic`, () => chain().toggleItalic().run(), { active: state.italic }),
    item(t`Strikethrough`, () => chain().toggleStrike().run(), { active: state.strike }),
    item(t`Code`, () => chain().toggleCode().run(), { active: state.code }),
    item(t`Highlight`, () => chain().toggleHighlight().run(), { active: state.highlight }),
    item(t`Link`, () => void editLink(), { active: state.link }),
    separator("lists"),
    item(t`Quote`, () => chain().toggleBlockquote().run(), { active: state.blockquote }),
    item(t`Bullet list`, () => chain().toggleBulletList().run(), { active: state.bulletList }),
    item(t`Numbered list`, () => chain().toggleOrderedList().run(), { active: state.orderedList }),
    separator("history"),
    item(t`Undo`, () => history.undo(), { disabled: !history.canUndo }),
    item(t`Redo`, () => history.redo(), { disabled: !history.canRedo }),
  );
  const { assistant, views, openWritingPreferences } = props;
  if (assistant) {
    entries.push(
      separator("assistant"),
      state.empty ? item(t`Scan`, () => assistant.scan("")) : item(t`Scan selection`, () => assistant.scan(selected())),
      !state.empty && assistant.canAsk
        ? item(t`Ask about selection`, () => assistant.ask(selected()))
        : item(t`Ask Penwold`, () => assistant.ask("")),
    );
  }
  if (views || openWritingPreferences) entries.push(separator("views"));
  if (views) {
    entries.push(
      item(t`Formatted`, () => views.switchTo("formatted"), { active: views.current === "formatted" }),
      item(t`Markup`, () => views.switchTo("markup"), { active: views.current === "markup" }),
    );
  }
  if (openWritingPreferences) entries.push(item(t`Writing preferences`, () => openWritingPreferences()));

  return createPortal(
    <div
      ref={panel}
      role="menu"
      aria-label={t`Text actions`}
      className="penwold-context-menu"
      data-penwold-context-menu="true"
      style={{
        left: placement?.left ?? at.x,
        top: placement?.top ?? at.y,
        maxHeight: placement?.maxHeight,
        visibility: placement ? "visible" : "hidden",
      }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {entries}
    </div>,
    document.body,
  );
}
