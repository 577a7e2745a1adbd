import { useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";

export interface TitleFieldProps {
  title: string;
  /** Called with the trimmed new title when leaving the field changed it. */
  onCommit(title: string): void;
}

/**
 * The document's title: one line of text (no line breaks), as wide as its
 * text and wrapping when it is wider than the pane, so a long title is seen
 * whole; Enter leaves the field, leaving it commits.
 */
/** The title field's id: the document's text is labelled by it. */
export const DOCUMENT_TITLE_ID = "penwold-document-title";

export function TitleField({ title, onCommit }: TitleFieldProps) {
  const { t } = useLingui();
  const [value, setValue] = useState(title);
  const focused = useRef(false);
  // Outside title changes show unless the writer is typing in the field.
  useEffect(() => {
    if (!focused.current) setValue(title);
  }, [title]);
  const shown = value === "" ? t`Untitled` : value;
  return (
    <span className="penwold-title-field" data-value={shown}>
      <textarea
        id={DOCUMENT_TITLE_ID}
        className="penwold-title-input"
        value={value}
        rows={1}
        placeholder={t`Untitled`}
        aria-label={t`Document title`}
        spellCheck={false}
        onFocus={() => {
          focused.current = true;
        }}
        onChange={(event) => setValue(event.target.value.replace(/[\r\n]+/g, " "))}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            event.currentTarget.blur();
          }
        }}
        onBlur={() => {
          focused.current = false;
          const next = value.trim();
          if (next === title.trim()) {
            setValue(title);
            return;
          }
          onCommit(next);
        }}
      />
    </span>
  );
}
