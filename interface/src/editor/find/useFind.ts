// The editor's find bar: its state, the match list of the view shown, the
// highlight in each view, stepping and replacing. The revealed search of a
// reveal request stands in for the bar's query while the bar is closed.

import type { Editor } from "@tiptap/core";
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { DocumentController, EditorView } from "../document/documentController";
import { findSearchMatches } from "../formatted";
import type { EditorTimers } from "../timing";
import type { RevealRequest } from "../types";
import type { SourceHandle } from "../views/SourceView";
import { clampIndex, findTextMatches, replaceAllMatches, stepIndex, type TextMatch } from "./matches";
import { replaceInEditor } from "./formattedReplace";
import { scrollFieldTo } from "./markupSearch";

export interface FindOptions {
  documentId: string;
  editor: Editor | null;
  view: EditorView;
  controller: DocumentController;
  source: RefObject<SourceHandle | null>;
  revealRequest: RevealRequest | null;
  timers: EditorTimers;
}

interface BarState {
  open: boolean;
  query: string;
  replacement: string;
  index: number;
  focusRequest: number;
}

export function useFind(options: FindOptions) {
  const { documentId, editor, view, controller, source, revealRequest, timers } = options;
  const [bar, setBar] = useState<BarState>({ open: false, query: "", replacement: "", index: 0, focusRequest: 0 });
  const [tick, setTick] = useState(0);
  // The revealed search, until the bar opens.
  const [dropped, setDropped] = useState<RevealRequest | null>(null);
  const revealed = revealRequest && revealRequest !== dropped && revealRequest.documentId === documentId && (revealRequest.query?.text ?? "").trim() !== "" ? revealRequest : null;

  const query = bar.open ? bar.query : (revealed?.query?.text ?? "");
  const requested = bar.open ? bar.index : (revealed?.query?.ordinal ?? 0);
  const active = query.trim() !== "";
  const activeRef = useRef(active);
  activeRef.current = active;

  /** The text changed: matches are recomputed while a search is shown. */
  const notifyChanged = useCallback(() => {
    if (activeRef.current) setTick((n) => n + 1);
  }, []);
  useEffect(() => controller.state.subscribe(notifyChanged), [controller, notifyChanged]);

  const matches: TextMatch[] = useMemo(() => {
    void tick;
    if (!active) return [];
    if (view === "formatted") return editor && !editor.isDestroyed ? findSearchMatches(editor.state.doc, query) : [];
    return findTextMatches(controller.sourceText, query);
  }, [active, view, editor, query, controller, tick]);
  const activeIndex = clampIndex(requested, matches.length);

  // The highlight of the view shown; the formatted one is cleared in the others.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    if (view === "formatted" && active) editor.commands.setSearchHighlight({ query, activeIndex });
    else editor.commands.clearSearchHighlight();
  }, [editor, view, active, query, activeIndex, tick]);

  const bringIntoView = useCallback(
    (match: TextMatch | undefined) => {
      if (!match) return;
      if (view === "hybrid") {
        source.current?.reveal(match.from, match.to);
        return;
      }
      if (view === "markup") {
        const field = source.current?.markupField;
        if (field) scrollFieldTo(field, match.from);
        return;
      }
      timers.requestFrame(() => {
        const element = editor?.view.dom.querySelector(".penwold-search-match-active");
        element?.scrollIntoView?.({ block: "center", behavior: "smooth" });
      });
    },
    [view, source, timers, editor],
  );

  // A revealed search brings its match into view whenever it changes.
  const revealedMatch = !bar.open && revealed ? matches[activeIndex] : undefined;
  useEffect(() => {
    bringIntoView(revealedMatch);
    // Only a new reveal or a new match moves the page.
  }, [revealedMatch?.from, revealedMatch?.to, revealed]); // eslint-disable-line react-hooks/exhaustive-deps

  const openBar = useCallback(() => {
    setDropped(revealRequest);
    setBar((current) => ({ ...current, open: true, focusRequest: current.focusRequest + 1 }));
  }, [revealRequest]);
  const close = useCallback(() => {
    setBar((current) => ({ ...current, open: false }));
    if (view === "formatted") editor?.commands.focus();
    else source.current?.focus();
  }, [view, editor, source]);
  const toggle = useCallback(() => (bar.open ? close() : openBar()), [bar.open, close, openBar]);

  const step = (direction: 1 | -1) => {
    if (matches.length === 0) return;
    const next = stepIndex(activeIndex, direction, matches.length);
    setBar((current) => ({ ...current, index: next }));
    bringIntoView(matches[next]);
  };

  /** A source view's text replaced by the find: the normal change path, then the view shows it. */
  const replaceSource = (text: string) => {
    controller.sourceChanged(text);
    source.current?.setText(text);
    notifyChanged();
  };

  const replaceOne = (fromField: boolean) => {
    const match = matches[activeIndex];
    if (!match) return;
    const replacement = bar.replacement;
    if (view !== "formatted") {
      const text = controller.sourceText;
      replaceSource(text.slice(0, match.from) + replacement + text.slice(match.to));
      if (!fromField) source.current?.select(match.from + replacement.length, match.from + replacement.length);
      return;
    }
    if (!editor || editor.isDestroyed) return;
    replaceInEditor(editor, [match], replacement);
    if (!fromField) editor.commands.focus();
  };

  const replaceAll = () => {
    if (matches.length === 0) return;
    if (view !== "formatted") {
      replaceSource(replaceAllMatches(controller.sourceText, matches, bar.replacement));
      return;
    }
    if (!editor || editor.isDestroyed) return;
    replaceInEditor(editor, matches, bar.replacement);
    editor.commands.focus();
  };

  // Cmd or Ctrl + F anywhere opens the bar; Escape closes it (before other handlers, not over a context menu).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f") {
        if (event.defaultPrevented) return;
        event.preventDefault();
        openBar();
      }
    };
    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !bar.open) return;
      if (document.querySelector("[data-penwold-context-menu]")) return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onEscape, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onEscape, true);
    };
  }, [openBar, close, bar.open]);

  return {
    open: bar.open,
    openBar,
    toggle,
    notifyChanged,
    /** What the source views highlight. */
    search: { query: active ? query : "", activeIndex },
    bar: {
      query: bar.query,
      replacement: bar.replacement,
      activeIndex,
      count: matches.length,
      timers,
      focusRequest: bar.focusRequest,
      onQueryChange: (next: string) => {
        setBar((current) => ({ ...current, query: next, index: 0 }));
        setTick((n) => n + 1);
      },
      onReplacementChange: (next: string) => setBar((current) => ({ ...current, replacement: next })),
      onStep: step,
      onReplace: replaceOne,
      onReplaceAll: replaceAll,
    },
  };
}
