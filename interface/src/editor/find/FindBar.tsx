// The find bar above the text: Find and Replace fields, the match status,
// stepping and replacing.

import { useLingui } from "@lingui/react/macro";
import { useEffect, useRef, type KeyboardEvent } from "react";
import type { EditorTimers } from "../timing";

export interface FindBarProps {
  query: string;
  replacement: string;
  activeIndex: number;
  count: number;
  timers: EditorTimers;
  /** Bumped each time the bar is asked to take the focus (Cmd or Ctrl + F). */
  focusRequest: number;
  onQueryChange(query: string): void;
  onReplacementChange(replacement: string): void;
  onStep(step: 1 | -1): void;
  onReplace(fromField: boolean): void;
  onReplaceAll(): void;
}

export function FindBar(props: FindBarProps) {
  const { t } = useLingui();
  const findField = useRef<HTMLInputElement>(null);
  const replaceField = useRef<HTMLInputElement>(null);
  const { timers, focusRequest } = props;

  useEffect(() => {
    const frame = timers.requestFrame(() => {
      findField.current?.focus();
      findField.current?.select();
    });
    return () => timers.cancelFrame(frame);
  }, [timers, focusRequest]);

  const none = props.count === 0;
  const status = props.query.trim() === "" ? t`Ready` : none ? t`No matches` : `${props.activeIndex + 1} / ${props.count}`;

  const onFindKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    props.onStep(event.shiftKey ? -1 : 1);
  };
  const onReplaceKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (event.shiftKey || props.replacement === "") {
      props.onStep(event.shiftKey ? -1 : 1);
      return;
    }
    props.onReplace(true);
    timers.requestFrame(() => replaceField.current?.focus());
  };

  return (
    <div className="penwold-find-bar" role="search">
      <input
        ref={findField}
        className="penwold-find-field"
        type="text"
        aria-label={t`Find`}
        placeholder={t`Find`}
        value={props.query}
        onChange={(event) => props.onQueryChange(event.currentTarget.value)}
        onKeyDown={onFindKey}
      />
      <input
        ref={replaceField}
        className="penwold-find-field"
        type="text"
        aria-label={t`Replace`}
        placeholder={t`Replace`}
        value={props.replacement}
        onChange={(event) => props.onReplacementChange(event.currentTarget.value)}
        onKeyDown={onReplaceKey}
      />
      <span className="penwold-find-status" aria-live="polite">
        {status}
      </span>
      <button type="button" className="penwold-editor-tool" disabled={none} onClick={() => props.onStep(-1)}>
        {t`Prev`}
      </button>
      <button type="button" className="penwold-editor-tool" disabled={none} onClick={() => props.onStep(1)}>
        {t`Next`}
      </button>
      <button type="button" className="penwold-editor-tool" disabled={none} onClick={() => props.onReplace(false)}>
        {t`Replace`}
      </button>
      <button type="button" className="penwold-editor-tool" disabled={none} onClick={props.onReplaceAll}>
        {t`Replace all`}
      </button>
    </div>
  );
}
