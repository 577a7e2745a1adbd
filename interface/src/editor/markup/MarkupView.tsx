// The markup view: the document's Markdown in a plain monospace field.
// The field is not controlled by React: the text lives in the document
// controller, keystrokes go to it directly, and replacements from outside
// (reloads, restores, a replace across documents) are written into the field.

import { forwardRef, useImperativeHandle, useRef, type ClipboardEvent, type KeyboardEvent } from "react";
import { pastedTextToMarkdown, type PasteMode } from "../../manuscript";
import { MarkupBackdrop } from "../find/MarkupBackdrop";
import { OUTSIDE_TEXT_EVENT } from "../find/markupSearch";
import { breakOf, historyCommandOf, type HistoryCommand } from "../views/sourceKeys";

export interface MarkupViewProps {
  initialText: string;
  placeholder: string;
  pasteMode: PasteMode;
  onChange(text: string): void;
  onBlur(): void;
  onSelectionChange(text: string): void;
  onHistoryCommand(command: HistoryCommand): void;
  search: { query: string; activeIndex: number };
}

export interface MarkupViewHandle {
  readonly field: HTMLTextAreaElement | null;
  focus(): void;
  focusEnd(): void;
  getValue(): string;
  /** Puts a text from outside into the field (no change is reported). */
  setValue(text: string): void;
  getSelectionText(): string;
  select(from: number, to: number): void;
}

export const MarkupView = forwardRef<MarkupViewHandle, MarkupViewProps>(function MarkupView(props, ref) {
  const field = useRef<HTMLTextAreaElement>(null);
  const live = useRef(props);
  live.current = props;

  const selectionText = () => {
    const el = field.current;
    return el ? el.value.slice(el.selectionStart, el.selectionEnd).trim() : "";
  };

  useImperativeHandle(ref, () => ({
    get field() {
      return field.current;
    },
    focus: () => field.current?.focus(),
    focusEnd() {
      const el = field.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
      el.scrollTop = el.scrollHeight;
    },
    getValue: () => field.current?.value ?? "",
    setValue(text) {
      const el = field.current;
      if (!el || el.value === text) return;
      el.value = text;
      el.dispatchEvent(new Event(OUTSIDE_TEXT_EVENT));
    },
    getSelectionText: selectionText,
    select(from, to) {
      const el = field.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(from, to);
    },
  }));

  /** Replaces the selection with `text`, puts the caret after it and reports the change. */
  const insert = (text: string) => {
    const el = field.current;
    if (!el) return;
    const { selectionStart: from, selectionEnd: to, value } = el;
    el.value = value.slice(0, from) + text + value.slice(to);
    el.setSelectionRange(from + text.length, from + text.length);
    live.current.onChange(el.value);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const command = historyCommandOf(event);
    if (command) {
      event.preventDefault();
      live.current.onHistoryCommand(command);
      return;
    }
    const inserted = breakOf(event);
    if (inserted !== null) {
      event.preventDefault();
      insert(inserted);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const plain = event.clipboardData.getData("text/plain");
    if (!plain) return;
    event.preventDefault();
    insert(pastedTextToMarkdown(plain, event.clipboardData.getData("text/html"), live.current.pasteMode));
  };

  const report = () => live.current.onSelectionChange(selectionText());

  return (
    <div className="penwold-writing-edges penwold-writing-edges-markup">
      {props.search.query.trim() !== "" && <MarkupBackdrop field={field} query={props.search.query} activeIndex={props.search.activeIndex} />}
      <textarea
        ref={field}
        className="penwold-markup-column"
        defaultValue={props.initialText}
        placeholder={props.placeholder}
        spellCheck
        aria-label={props.placeholder}
        onChange={(event) => live.current.onChange(event.currentTarget.value)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onBlur={() => live.current.onBlur()}
        onSelect={report}
        onKeyUp={report}
        onMouseUp={report}
      />
    </div>
  );
});
