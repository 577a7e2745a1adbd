// The markup view's search: the backdrop's pieces behind the field, and where
// the field scrolls to bring a match into view.

import type { TextMatch } from "./matches";

/** Sent on the markup field when a text from outside was written into it. */
export const OUTSIDE_TEXT_EVENT = "penwold-outside-text";

export type BackdropPiece = { text: string; match: false } | { text: string; match: true; active: boolean };

/** The text cut into plain pieces and matches (overlapping matches skipped), with a zero-width space after a final line feed. */
export function backdropPieces(text: string, matches: readonly TextMatch[], activeIndex: number): BackdropPiece[] {
  const pieces: BackdropPiece[] = [];
  let at = 0;
  matches.forEach((match, index) => {
    if (match.from < at) return;
    if (match.from > at) pieces.push({ text: text.slice(at, match.from), match: false });
    pieces.push({ text: text.slice(match.from, match.to), match: true, active: index === activeIndex });
    at = match.to;
  });
  const rest = text.slice(at) + (text.endsWith("\n") ? "\u200b" : "");
  if (rest !== "") pieces.push({ text: rest, match: false });
  return pieces;
}

/** The metrics the backdrop and the measuring copy take from the field. */
export const FIELD_METRICS = [
  "boxSizing", "fontFamily", "fontSize", "fontStyle", "fontWeight", "fontStretch", "fontVariant", "fontFeatureSettings", "fontKerning",
  "letterSpacing", "wordSpacing", "lineHeight", "textTransform", "textIndent", "tabSize",
  "paddingTop", "paddingRight", "paddingBottom", "paddingLeft",
] as const;

export function copyMetrics(from: HTMLElement, to: HTMLElement): void {
  const style = from.ownerDocument.defaultView?.getComputedStyle(from);
  if (!style) return;
  for (const name of FIELD_METRICS) (to.style as unknown as Record<string, string>)[name] = (style as unknown as Record<string, string>)[name] ?? "";
}

/** Scrolls the field so that the character at `offset` sits near its vertical middle. */
export function scrollFieldTo(field: HTMLTextAreaElement, offset: number): void {
  const doc = field.ownerDocument;
  const copy = doc.createElement("div");
  copyMetrics(field, copy);
  Object.assign(copy.style, { position: "absolute", visibility: "hidden", top: "0", left: "-9999px", width: `${field.clientWidth}px`, whiteSpace: "pre-wrap", overflowWrap: "break-word" });
  copy.textContent = field.value.slice(0, offset);
  const marker = doc.createElement("span");
  marker.textContent = "|";
  copy.appendChild(marker);
  doc.body.appendChild(copy);
  const top = marker.offsetTop;
  copy.remove();
  const lineHeight = Number.parseFloat(doc.defaultView?.getComputedStyle(field).lineHeight ?? "") || 24;
  field.scrollTop = Math.max(0, top - field.clientHeight / 2 + lineHeight / 2);
}
