import { Extension } from "@tiptap/core";
import { Slice } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { looksLikeMarkdown, plainTextToSlice } from "../../manuscript";

/**
 * The pasted paragraphs as an open slice, the way a paste of text joins the
 * text around the selection: the first paragraph continues the one the
 * selection starts in, the last runs on into the rest of the one it ends in.
 * A blank line at either end still parts the paragraphs there.
 */
export function openSlice(slice: Slice): Slice {
  return Slice.maxOpen(slice.content);
}

export const MARKDOWN_PASTE_KEY = new PluginKey("penwold-markdown-paste");

/**
 * Pasted text that looks like Markdown goes in as plain paragraphs with its
 * signs kept literal (converting it is the source views' business). The
 * transaction is marked as a paste but not as a paste event, so the
 * framework's paste rules (which would turn `**x**` bold) leave it alone.
 * Inside a code block the default paste applies.
 */
export const MarkdownPaste = Extension.create({
  name: "markdownPaste",
  // Before the link extension's paste handling.
  priority: 1100,

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: MARKDOWN_PASTE_KEY,
        props: {
          handlePaste(view, event) {
            const text = event.clipboardData?.getData("text/plain") ?? "";
            if (!looksLikeMarkdown(text)) return false;
            if (view.state.selection.$from.parent.type.spec.code) return false;
            const tr = view.state.tr.replaceSelection(openSlice(plainTextToSlice(view.state.schema, text)));
            view.dispatch(tr.setMeta("paste", true).scrollIntoView());
            return true;
          },
        },
      }),
    ];
  },
});
