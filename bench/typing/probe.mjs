// The in-page probe of the typing benchmark, the same in every browser: a
// capture-phase keydown listener takes t0, a MutationObserver on the editor
// notes that the DOM changed, and the first animation frame after the change
// takes t1. Keys that overlap are queued and each finishes at the frame after
// its own change.
export const installProbe = `(selector) => {
  const editor = document.querySelector(selector);
  if (!editor) throw new Error("no element " + selector);
  const probe = { samples: [], queue: [], frameAsked: false };
  window.__typingProbe = probe;
  document.addEventListener("keydown", () => probe.queue.push({ t0: performance.now(), changed: false }), true);
  const observer = new MutationObserver(() => {
    let any = false;
    for (const key of probe.queue) if (!key.changed) { key.changed = true; any = true; }
    if (!any || probe.frameAsked) return;
    probe.frameAsked = true;
    requestAnimationFrame(() => {
      const t1 = performance.now();
      probe.frameAsked = false;
      const done = probe.queue.filter((key) => key.changed);
      probe.queue = probe.queue.filter((key) => !key.changed);
      for (const key of done) probe.samples.push(t1 - key.t0);
    });
  });
  observer.observe(editor, { subtree: true, childList: true, characterData: true });
  return true;
}`;

/** Puts the caret inside the middle paragraph of the editor and focuses it. */
export const caretToMiddle = `(selector) => {
  const editor = document.querySelector(selector);
  editor.focus();
  const paragraphs = editor.querySelectorAll("p");
  const paragraph = paragraphs[Math.floor(paragraphs.length / 2)];
  const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
  const text = walker.nextNode();
  const selection = window.getSelection();
  selection.removeAllRanges();
  const range = document.createRange();
  range.setStart(text, Math.floor(text.length / 2));
  range.collapse(true);
  selection.addRange(range);
  paragraph.scrollIntoView({ block: "center" });
  return editor.textContent.length;
}`;

/** The text the benchmark types: words and spaces, like prose. */
export function keystrokes(count) {
  const words = "the harbour lay grey under the rain while she counted boats ".repeat(Math.ceil(count / 40));
  return words.slice(0, count);
}

/**
 * For a CodeMirror editor (only the lines near the viewport are in the page):
 * scrolls its scrolling ancestor to the middle of the text. `caretToCentreLine`
 * then puts the caret in a line at the window's vertical centre.
 */
export const scrollToMiddle = `(selector) => {
  const content = document.querySelector(selector);
  if (!content) throw new Error("no element " + selector);
  let scroller = content.parentElement;
  while (scroller && !(scroller.scrollHeight > scroller.clientHeight + 10 && /(auto|scroll)/.test(getComputedStyle(scroller).overflowY))) scroller = scroller.parentElement;
  scroller = scroller ?? document.scrollingElement;
  scroller.scrollTop = Math.max(0, (scroller.scrollHeight - scroller.clientHeight) / 2);
  return true;
}`;

export const caretToCentreLine = `(selector) => {
  const content = document.querySelector(selector);
  const middle = window.innerHeight / 2;
  const lines = [...content.querySelectorAll(".cm-line")].filter((line) => line.textContent.length > 20);
  const line =
    lines.find((l) => { const r = l.getBoundingClientRect(); return r.top <= middle && r.bottom >= middle; }) ??
    lines.find((l) => l.getBoundingClientRect().top >= 0) ?? lines[0];
  content.focus();
  const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
  let text = walker.nextNode();
  while (text && text.length < 4) text = walker.nextNode();
  const selection = window.getSelection();
  selection.removeAllRanges();
  const range = document.createRange();
  range.setStart(text, Math.floor(text.length / 2));
  range.collapse(true);
  selection.addRange(range);
  return content.textContent.length;
}`;
