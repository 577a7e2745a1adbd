// Turning offsets in an element's text content into a page selection.

/** A range over the text nodes of `root` covering [from, to) of its text content, or null. */
export function rangeOverText(root: Node, from: number, to: number): Range | null {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let offset = 0;
  let start: { node: Text; at: number } | null = null;
  let end: { node: Text; at: number } | null = null;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const length = node.data.length;
    if (!start && from < offset + length) start = { node, at: from - offset };
    if (start && to <= offset + length) {
      end = { node, at: to - offset };
      break;
    }
    offset += length;
  }
  if (!start || !end) return null;
  const range = doc.createRange();
  range.setStart(start.node, start.at);
  range.setEnd(end.node, end.at);
  return range;
}

/** Selects the range on the page and brings its element to the middle of the view. */
export function selectAndReveal(range: Range) {
  const selection = range.startContainer.ownerDocument?.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  const element = range.startContainer.parentElement;
  element?.scrollIntoView?.({ block: "center", behavior: "smooth" });
}
