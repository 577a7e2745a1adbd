import { Node, mergeAttributes } from "@tiptap/core";

export type PageBreakKind = "page" | "section";

function breakKind(value: unknown): PageBreakKind {
  return value === "section" ? "section" : "page";
}

/** A page or section break: a block leaf the writer places between passages. */
export const PageBreak = Node.create({
  name: "pageBreak",
  group: "block",
  atom: true,
  selectable: true,
  draggable: true,

  addAttributes() {
    return {
      kind: {
        default: "page",
        parseHTML: (element) => breakKind(element.getAttribute("data-penwold-break-kind")),
        renderHTML: () => ({}),
      },
    };
  },

  parseHTML() {
    // Above the ordinary div handling so that a break inside pasted HTML is never read as text.
    return [{ tag: "div[data-penwold-page-break]", priority: 100 }];
  },

  renderHTML({ node, HTMLAttributes }) {
    const kind = breakKind(node.attrs.kind);
    return [
      "div",
      mergeAttributes(HTMLAttributes, {
        "data-penwold-page-break": "true",
        "data-penwold-break-kind": kind,
        "data-label": kind === "section" ? "Section break" : "Page break",
        class: "penwold-page-break",
        contenteditable: "false",
      }),
    ];
  },
});
