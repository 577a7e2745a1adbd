import type { Editor } from "@tiptap/core";

/** Which block kinds and marks hold at the selection: what the menu and the small-screen toolbar show pressed. */
export function activeFormats(editor: Editor) {
  return {
    paragraph: !editor.isActive("heading"),
    heading1: editor.isActive("heading", { level: 1 }),
    heading2: editor.isActive("heading", { level: 2 }),
    heading3: editor.isActive("heading", { level: 3 }),
    bold: editor.isActive("bold"),
    italic: editor.isActive("italic"),
    strike: editor.isActive("strike"),
    code: editor.isActive("code"),
    highlight: editor.isActive("highlight"),
    link: editor.isActive("link"),
    blockquote: editor.isActive("blockquote"),
    bulletList: editor.isActive("bulletList"),
    orderedList: editor.isActive("orderedList"),
  };
}
