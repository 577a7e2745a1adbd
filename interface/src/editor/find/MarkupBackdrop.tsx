// Behind the markup field: the same text, transparent, with every match
// marked. It takes the field's box and text metrics and follows its
// scrolling and size.

import { useEffect, useRef, useState, type RefObject } from "react";
import { backdropPieces, copyMetrics, OUTSIDE_TEXT_EVENT } from "./markupSearch";
import { clampIndex, findTextMatches } from "./matches";

export function MarkupBackdrop({ field, query, activeIndex }: { field: RefObject<HTMLTextAreaElement | null>; query: string; activeIndex: number }) {
  const backdrop = useRef<HTMLDivElement>(null);
  const [text, setText] = useState(() => field.current?.value ?? "");

  useEffect(() => {
    const el = field.current;
    const back = backdrop.current;
    if (!el || !back) return;
    const sync = () => {
      copyMetrics(el, back);
      back.style.width = `${el.clientWidth}px`;
      back.style.height = `${el.clientHeight}px`;
      back.scrollTop = el.scrollTop;
    };
    const onInput = () => setText(el.value);
    const onScroll = () => {
      back.scrollTop = el.scrollTop;
    };
    sync();
    setText(el.value);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(sync);
    observer?.observe(el);
    el.addEventListener("input", onInput);
    el.addEventListener("scroll", onScroll);
    // Outside texts are written into the field without an input event.
    el.addEventListener(OUTSIDE_TEXT_EVENT, onInput);
    return () => {
      observer?.disconnect();
      el.removeEventListener("input", onInput);
      el.removeEventListener("scroll", onScroll);
      el.removeEventListener(OUTSIDE_TEXT_EVENT, onInput);
    };
  }, [field]);

  const matches = findTextMatches(text, query);
  const pieces = backdropPieces(text, matches, clampIndex(activeIndex, matches.length));
  return (
    <div ref={backdrop} className="penwold-markup-backdrop" aria-hidden="true">
      {pieces.map((piece, index) =>
        piece.match ? (
          <mark key={index} className={piece.active ? "penwold-markup-match penwold-markup-match-active" : "penwold-markup-match"}>
            {piece.text}
          </mark>
        ) : (
          <span key={index}>{piece.text}</span>
        ),
      )}
    </div>
  );
}
