// The peer of the hybrid view's rows: CodeMirror 6 with its Markdown mode and
// line wrapping, nothing else, on the same Markdown the hybrid view shows.
// `?size=` names the text (markdown-SIZE.md); `__reopen()` makes the editor
// again and answers the milliseconds to the frame after it (the view switch row).
import { markdown } from "@codemirror/lang-markdown";
import { EditorView } from "@codemirror/view";

declare global {
  interface Window {
    __peerReady?: boolean;
    __reopen?: () => Promise<number>;
  }
}

const size = new URLSearchParams(location.search).get("size") ?? "small";
const text = await (await fetch(`/markdown-${size}.md`)).text();
const parent = document.getElementById("editor")!;
const make = () => new EditorView({ doc: text, extensions: [markdown(), EditorView.lineWrapping, EditorView.contentAttributes.of({ class: "peer-cm" })], parent });
let view = make();
window.__reopen = () => {
  view.destroy();
  const started = performance.now();
  view = make();
  return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now() - started)));
};
window.__peerReady = true;
