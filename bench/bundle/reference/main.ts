// The reference an editor page is weighed against: React's DOM renderer, a
// Tiptap editor with StarterKit and a CodeMirror editor with basicSetup and
// Markdown, all used, so nothing is shaken out.
import { markdown } from "@codemirror/lang-markdown";
import { Editor } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import { basicSetup, EditorView } from "codemirror";
import { createElement, useEffect, useRef } from "react";
import { createRoot } from "react-dom/client";

function Editors() {
  const rich = useRef<HTMLDivElement>(null);
  const source = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const editor = new Editor({ element: rich.current!, extensions: [StarterKit], content: "<p>Hello</p>" });
    const view = new EditorView({ doc: "# Hello", extensions: [basicSetup, markdown()], parent: source.current! });
    return () => {
      editor.destroy();
      view.destroy();
    };
  }, []);
  return createElement("main", null, createElement("div", { ref: rich }), createElement("div", { ref: source }));
}

createRoot(document.getElementById("root")!).render(createElement(Editors));
