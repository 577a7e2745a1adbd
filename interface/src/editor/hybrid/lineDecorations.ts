// Line classes and paragraph numbers of the hybrid view, recomputed on every
// change of the text or the selection. Only the visible lines are decorated;
// the running number of the first visible line counts the lines above it.

import { RangeSetBuilder, type Text } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { lineStyle } from "./lineKinds";

const lineDecoration = new Map<string, Decoration>();
function decorationFor(className: string, number: number | null): Decoration {
  const key = `${className}:${number ?? ""}`;
  let found = lineDecoration.get(key);
  if (!found) {
    found = Decoration.line({ class: className, ...(number === null ? {} : { attributes: { "data-md-num": String(number) } }) });
    if (lineDecoration.size < 50_000) lineDecoration.set(key, found);
  }
  return found;
}

/** Counted lines before line number `line` (1-based), remembered per document. */
const countCache = new WeakMap<Text, Map<number, number>>();
function countedBeforeLine(doc: Text, line: number): number {
  let cache = countCache.get(doc);
  if (!cache) {
    cache = new Map();
    countCache.set(doc, cache);
  }
  const known = cache.get(line);
  if (known !== undefined) return known;
  let count = 0;
  for (let n = 1; n < line; n += 1) if (lineStyle(doc.line(n).text, false).counted) count += 1;
  cache.set(line, count);
  return count;
}

export function buildLineDecorations(view: EditorView): DecorationSet {
  const { state } = view;
  const { doc, selection } = state;
  const caretLine = selection.main.empty ? doc.lineAt(selection.main.head).number : -1;
  const builder = new RangeSetBuilder<Decoration>();
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    let line = doc.lineAt(from);
    if (line.number <= lastLine) {
      if (line.to >= to) continue;
      line = doc.line(lastLine + 1);
    }
    let number = countedBeforeLine(doc, line.number);
    for (;;) {
      const style = lineStyle(line.text, line.number === caretLine);
      if (style.counted) number += 1;
      if (style.className) builder.add(line.from, line.from, decorationFor(style.className, style.counted ? number : null));
      lastLine = line.number;
      if (line.to >= to || line.number >= doc.lines) break;
      line = doc.line(line.number + 1);
    }
  }
  return builder.finish();
}

export const lineDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildLineDecorations(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.selectionSet || update.viewportChanged) this.decorations = buildLineDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
