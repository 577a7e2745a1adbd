import type { Editor } from "@tiptap/core";
import { EditorContent } from "@tiptap/react";
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { dialogs } from "../../lib/dialogs/dialogService";
import { ContextMenu } from "./ContextMenu";
import { selectForContextMenu } from "./contextSelection";
import { watchMobileEditorFocus } from "./mobileFocus";
import { SmallScreenToolbar } from "./SmallScreenToolbar";
import "./formatted.css";

export interface FormattedViewProps {
  editor: Editor | null;
  history: { canUndo: boolean; canRedo: boolean; undo(): void; redo(): void };
  /** The document's annotations (those whose state is not "ignored" are drawn). */
  annotations: { id: string; rangeFrom: number; rangeTo: number; state: string; body: string }[];
  onAddAnnotation?(input: { rangeFrom: number; rangeTo: number; quote: string; body: string }): void | Promise<unknown>;
  onUpdateAnnotation?(id: string, body: string): void | Promise<unknown>;
  /** Prompts; the shared dialog service's when absent. */
  prompt?(options: { title: string; description?: string; placeholder?: string; defaultValue?: string }): Promise<string | null>;
  /** Later features; when absent their menu items are left out. */
  /** The assistant's entries of the context menu; "Scan" only when a scan can be handed over. */
  assistant?: { scan?(selection: string): void; ask(selection: string): void; canAsk: boolean };
  views?: { current: "formatted" | "hybrid" | "markup"; switchTo(view: "formatted" | "markup"): void };
  openWritingPreferences?(): void;
  /** Guides from the writing preferences (formatted view only). */
  showSpaces: boolean;
  showBlockEndMarks: boolean;
  isMobileEditorFocused: boolean;
  onMobileEditorFocusChange(focused: boolean): void;
}

const defaultPrompt: NonNullable<FormattedViewProps["prompt"]> = (options) => dialogs.prompt(options);

/** The surface: the editable text, its context menu and the small-screen toolbar. */
export function FormattedView(props: FormattedViewProps) {
  const { editor, showSpaces, showBlockEndMarks, annotations, isMobileEditorFocused } = props;
  const root = useRef<HTMLDivElement>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const reportFocus = useRef(props.onMobileEditorFocusChange);
  reportFocus.current = props.onMobileEditorFocusChange;

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    editor.commands.setInvisibleCharacters({ showSpaces, showBlockEndMarks });
  }, [editor, showSpaces, showBlockEndMarks]);

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    editor.commands.setAnnotationHighlight({ annotations: annotations.filter((note) => note.state !== "ignored") });
  }, [editor, annotations]);

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    // The pane may mark a wider writing surface (title field included); else this view is the surface.
    const surface = element.closest("[data-penwold-writing-surface]") ?? element;
    return watchMobileEditorFocus(surface, (focused) => reportFocus.current(focused));
  }, []);

  const onContextMenu = useCallback(
    (event: ReactMouseEvent) => {
      if (!editor || editor.isDestroyed) return;
      const target = event.target;
      if (!(target instanceof Node) || !editor.view.dom.contains(target)) return;
      event.preventDefault();
      selectForContextMenu(editor, event);
      setMenuAt({ x: event.clientX, y: event.clientY });
    },
    [editor],
  );
  const closeMenu = useCallback(() => setMenuAt(null), []);

  return (
    <div ref={root} className="penwold-formatted-view" onContextMenu={onContextMenu}>
      <EditorContent editor={editor} className="penwold-formatted-surface" />
      {editor && menuAt && (
        <ContextMenu
          editor={editor}
          at={menuAt}
          prompt={props.prompt ?? defaultPrompt}
          history={props.history}
          annotations={annotations}
          onAddAnnotation={props.onAddAnnotation}
          onUpdateAnnotation={props.onUpdateAnnotation}
          assistant={props.assistant}
          views={props.views}
          openWritingPreferences={props.openWritingPreferences}
          onClose={closeMenu}
        />
      )}
      {editor && isMobileEditorFocused && <SmallScreenToolbar editor={editor} history={props.history} />}
    </div>
  );
}
