// The peer of the typing benchmark: a plain Tiptap editor with StarterKit and
// nothing else, on the same text as the product's editor.
import { Editor } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";

declare global {
  interface Window {
    __peerReady?: boolean;
  }
}

const size = new URLSearchParams(location.search).get("size") ?? "small";
const content = await (await fetch(`/content-${size}.json`)).json();
new Editor({
  element: document.getElementById("editor")!,
  extensions: [StarterKit],
  content,
  editorProps: { attributes: { class: "peer-editor" } },
});
window.__peerReady = true;
