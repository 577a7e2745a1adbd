import { Node, mergeAttributes } from "@tiptap/core";

function textAttribute(element: HTMLElement, name: string): string {
  return element.getAttribute(name) ?? "";
}

/** A footnote placed in the text; the note itself lives in the node's `body`. */
export const FootnoteReference = Node.create({
  name: "footnoteReference",
  group: "inline",
  inline: true,
  atom: true,
  selectable: true,

  addAttributes() {
    return {
      id: {
        default: null,
        parseHTML: (element) => element.getAttribute("data-footnote-id") || null,
        renderHTML: () => ({}),
      },
      body: {
        default: "",
        parseHTML: (element) => textAttribute(element, "data-footnote-body"),
        renderHTML: () => ({}),
      },
      label: {
        default: "",
        parseHTML: (element) => textAttribute(element, "data-footnote-label"),
        renderHTML: () => ({}),
      },
    };
  },

  parseHTML() {
    // Before the superscript mark, which would otherwise claim every sup element.
    return [{ tag: "sup[data-penwold-footnote]", priority: 100 }];
  },

  renderHTML({ node, HTMLAttributes }) {
    const id = typeof node.attrs.id === "string" ? node.attrs.id : "";
    const body = typeof node.attrs.body === "string" ? node.attrs.body : "";
    const label = typeof node.attrs.label === "string" ? node.attrs.label : "";
    return [
      "sup",
      mergeAttributes(HTMLAttributes, {
        "data-penwold-footnote": "true",
        class: "penwold-footnote-reference",
        "data-footnote-id": id,
        "data-footnote-body": body,
        "data-footnote-label": label,
        title: body === "" ? "Footnote" : body,
      }),
      label,
    ];
  },
});
