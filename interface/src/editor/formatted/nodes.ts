import { t } from "@lingui/core/macro";
import type { Node as PmNode } from "@tiptap/pm/model";
import { TextSelection } from "@tiptap/pm/state";
import { FootnoteReference, PageBreak, type PageBreakKind } from "../../manuscript";

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    footnoteReference: {
      /** Inserts a footnote reference at the selection. */
      insertFootnoteReference: (attrs: { id: string; body: string; label?: string }) => ReturnType;
    };
    pageBreak: {
      /**
       * Inserts a break ("section" only when asked, else "page") at `at`, or
       * at the selection's end: nothing selected is replaced, and the caret
       * ends at the start of the text after the break.
       */
      insertPageBreak: (options?: { kind?: unknown; at?: number }) => ReturnType;
    };
  }
}

/** The position of an atom node's element in the surface (for the context menu's right-click). */
const atomPositions = new WeakMap<Element, () => number | undefined>();

export function atomPosition(element: Element): number | undefined {
  return atomPositions.get(element)?.();
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The ordinal (from 1) of the reference at `pos` among the document's references. */
function footnoteOrdinal(doc: PmNode, pos: number): number {
  let ordinal = 0;
  doc.nodesBetween(0, Math.min(pos + 1, doc.content.size), (node, nodePos) => {
    if (node.type.name === "footnoteReference" && nodePos <= pos) ordinal += 1;
    return true;
  });
  return Math.max(1, ordinal);
}

/** A footnote in the text: a superscript showing its label, its body as the tooltip; one atomic unit. */
export const FormattedFootnoteReference = FootnoteReference.extend({
  addCommands() {
    return {
      insertFootnoteReference:
        (attrs) =>
        ({ commands }) =>
          commands.insertContent({
            type: this.name,
            attrs: { id: text(attrs?.id) || null, body: text(attrs?.body), label: text(attrs?.label) },
          }),
    };
  },

  addNodeView() {
    return ({ node: initial, getPos, editor }) => {
      const dom = document.createElement("sup");
      dom.className = "penwold-footnote-reference";
      dom.setAttribute("data-penwold-footnote", "true");
      dom.setAttribute("contenteditable", "false");
      const position = () => {
        const pos = typeof getPos === "function" ? getPos() : undefined;
        return typeof pos === "number" ? pos : undefined;
      };
      atomPositions.set(dom, position);
      const render = (node: PmNode) => {
        const body = text(node.attrs.body);
        let label = text(node.attrs.label);
        if (label === "") {
          const pos = position();
          label = String(pos === undefined ? 1 : footnoteOrdinal(editor.state.doc, pos));
        }
        dom.setAttribute("data-footnote-id", text(node.attrs.id));
        dom.title = body === "" ? t`Footnote` : body;
        dom.textContent = label;
      };
      render(initial);
      return {
        dom,
        update(node) {
          if (node.type !== initial.type) return false;
          render(node);
          return true;
        },
        ignoreMutation: () => true,
        stopEvent: () => false,
      };
    };
  },
});

function kindOf(value: unknown): PageBreakKind {
  return value === "section" ? "section" : "page";
}

/** A page or section break: a non-editable block with a labelled rule. */
export const FormattedPageBreak = PageBreak.extend({
  addCommands() {
    return {
      insertPageBreak:
        (options) =>
        ({ tr, dispatch }) => {
          const size = tr.doc.content.size;
          const at = typeof options?.at === "number" ? Math.max(0, Math.min(options.at, size)) : tr.selection.to;
          const before = tr.steps.length;
          tr.insert(at, this.type.create({ kind: kindOf(options?.kind) }));
          if (tr.steps.length === before) return false;
          // The break may have landed between blocks rather than at `at` itself.
          let after = -1;
          tr.doc.nodesBetween(tr.mapping.slice(before).map(at, -1), tr.doc.content.size, (node, pos) => {
            if (after >= 0) return false;
            if (node.type === this.type) after = pos + node.nodeSize;
            return after < 0;
          });
          if (after < 0) return false;
          // A break that ends its container gets an empty paragraph to write on.
          const paragraph = tr.doc.type.schema.nodes.paragraph;
          if (!tr.doc.resolve(after).nodeAfter && paragraph) tr.insert(after, paragraph.create());
          tr.setSelection(TextSelection.near(tr.doc.resolve(after), 1));
          if (dispatch) tr.scrollIntoView();
          return true;
        },
    };
  },

  addNodeView() {
    return ({ node: initial, getPos }) => {
      const dom = document.createElement("div");
      dom.className = "penwold-page-break";
      dom.setAttribute("contenteditable", "false");
      dom.setAttribute("data-penwold-page-break", "true");
      dom.setAttribute("role", "separator");
      atomPositions.set(dom, () => {
        const pos = typeof getPos === "function" ? getPos() : undefined;
        return typeof pos === "number" ? pos : undefined;
      });
      const render = (node: PmNode) => {
        const kind = kindOf(node.attrs.kind);
        const label = kind === "section" ? t`Section break` : t`Page break`;
        dom.setAttribute("data-penwold-break-kind", kind);
        dom.setAttribute("data-label", label);
        dom.setAttribute("aria-label", label);
      };
      render(initial);
      return {
        dom,
        update(node) {
          if (node.type !== initial.type) return false;
          render(node);
          return true;
        },
        ignoreMutation: () => true,
      };
    };
  },
});
