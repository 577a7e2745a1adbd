import { useLingui } from "@lingui/react/macro";
import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { activeFormats } from "./activeFormats";
import type { FormattedViewProps } from "./FormattedView";

interface SmallScreenToolbarProps {
  editor: Editor;
  history: FormattedViewProps["history"];
}

/**
 * The bar at the top of a small screen while the text has focus. Its buttons
 * never take the focus from the text (the press is cancelled before focus moves).
 */
export function SmallScreenToolbar({ editor, history }: SmallScreenToolbarProps) {
  const { t } = useLingui();
  const active = useEditorState({
    editor,
    selector: ({ editor: current }) => activeFormats(current),
  });
  const chain = () => editor.chain().focus();
  const button = (label: string, short: string, action: () => void, options: { active?: boolean; disabled?: boolean } = {}): ReactNode => (
    <button
      key={label}
      type="button"
      className={options.active ? "penwold-toolbar-button penwold-toolbar-button-active" : "penwold-toolbar-button"}
      aria-label={label}
      title={label}
      aria-pressed={options.active === undefined ? undefined : options.active}
      disabled={options.disabled}
      onPointerDown={(event) => event.preventDefault()}
      onMouseDown={(event) => event.preventDefault()}
      onClick={action}
    >
      {short}
    </button>
  );
  const group = (key: string, children: ReactNode[]) => (
    <div key={key} className="penwold-toolbar-group" role="group">
      {children}
    </div>
  );
  return createPortal(
    <div className="penwold-small-toolbar" role="toolbar" aria-label={t`Formatting`}>
      {group("blocks", [
        button(t`Paragraph`, "¶", () => chain().setParagraph().run(), { active: active.paragraph }),
        button(t`Heading 1`, "H1", () => chain().toggleHeading({ level: 1 }).run(), { active: active.heading1 }),
        button(t`Heading 2`, "H2", () => chain().toggleHeading({ level: 2 }).run(), { active: active.heading2 }),
        button(t`Heading 3`, "H3", () => chain().toggleHeading({ level: 3 }).run(), { active: active.heading3 }),
      ])}
      {group("marks", [
        button(t`Bold`, "B", () => chain().toggleBold().run(), { active: active.bold }),
        button(t`Italic`, "I", () => chain().toggleItalic().run(), { active: active.italic }),
        button(t`Strikethrough`, "S", () => chain().toggleStrike().run(), { active: active.strike }),
        button(t`Highlight`, "H", () => chain().toggleHighlight().run(), { active: active.highlight }),
      ])}
      {group("lists", [
        button(t`Blockquote`, "❝", () => chain().toggleBlockquote().run(), { active: active.blockquote }),
        button(t`Bullet list`, "•", () => chain().toggleBulletList().run(), { active: active.bulletList }),
        button(t`Numbered list`, "1.", () => chain().toggleOrderedList().run(), { active: active.orderedList }),
      ])}
      {group("history", [
        button(t`Undo`, "↶", () => history.undo(), { disabled: !history.canUndo }),
        button(t`Redo`, "↷", () => history.redo(), { disabled: !history.canRedo }),
      ])}
    </div>,
    document.body,
  );
}
