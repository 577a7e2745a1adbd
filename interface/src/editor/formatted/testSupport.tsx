// Test helpers: a headless-enough formatted editor in jsdom, and the layout
// calls jsdom lacks (ProseMirror asks for rectangles when it scrolls).
import { I18nProvider } from "@lingui/react";
import { Editor, type JSONContent } from "@tiptap/core";
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { i18n } from "../../catalog/i18n";
import { formattedExtensions, type FormattedExtensionOptions } from "./extensions";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const emptyRect = { x: 0, y: 0, top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) } as DOMRect;
const emptyRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
if (typeof Range !== "undefined") {
  Range.prototype.getBoundingClientRect ??= () => emptyRect;
  Range.prototype.getClientRects ??= emptyRects;
}
if (typeof document !== "undefined" && !document.elementFromPoint) {
  document.elementFromPoint = () => null;
}

/** A formatted editor mounted on a detached element. */
export function formattedEditor(content: JSONContent | string, options: FormattedExtensionOptions & { placeholder?: string } = {}): Editor {
  const element = document.createElement("div");
  document.body.append(element);
  return new Editor({
    element,
    extensions: formattedExtensions(options.placeholder ?? "Start writing.", options),
    content,
    editorProps: { attributes: { class: "penwold-editor" } },
  });
}

export function destroy(editor: Editor): void {
  const parent = editor.view.dom.parentElement;
  editor.destroy();
  parent?.remove();
}

/** A paragraph node. */
export function p(...content: Array<string | JSONContent>): JSONContent {
  return {
    type: "paragraph",
    content: content.map((part) => (typeof part === "string" ? { type: "text", text: part } : part)),
  };
}

export function doc(...content: JSONContent[]): JSONContent {
  return { type: "doc", content };
}

/** Renders React into a fresh container with the catalog. */
export function renderInto(node: ReactNode): { container: HTMLDivElement; root: Root; unmount(): void } {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  act(() => root.render(<I18nProvider i18n={i18n}>{node}</I18nProvider>));
  return {
    container,
    root,
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Types text at the selection through the view's input handling (input rules run). */
export function typeText(editor: Editor, text: string): void {
  for (const character of text) {
    const { from, to } = editor.state.selection;
    const view = editor.view;
    const handled = view.someProp("handleTextInput", (handler) => handler(view, from, to, character, () => view.state.tr.insertText(character, from, to)));
    if (!handled) view.dispatch(view.state.tr.insertText(character, from, to));
  }
}

/** Presses a key combination on the editable element. */
export function pressKey(editor: Editor, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  editor.view.dom.dispatchEvent(event);
  return event;
}
