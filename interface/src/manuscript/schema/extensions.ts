import type { AnyExtension } from "@tiptap/core";
import Highlight from "@tiptap/extension-highlight";
import Subscript from "@tiptap/extension-subscript";
import Superscript from "@tiptap/extension-superscript";
import TextAlign from "@tiptap/extension-text-align";
import StarterKit from "@tiptap/starter-kit";
import { FootnoteReference } from "./footnoteReference";
import { PageBreak } from "./pageBreak";

/** The alignments a paragraph or heading may carry besides none. */
export const TEXT_ALIGNMENTS = ["left", "center", "right", "justify"] as const;

/**
 * The editor's extensions. The order of the marks here is the schema's mark
 * order (link first by its priority, then bold, code, italic, strike,
 * underline, highlight, subscript, superscript), which the Markdown writer
 * relies on.
 */
export function manuscriptExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      // The document editor keeps its own history of snapshots.
      undoRedo: false,
      link: { openOnClick: false },
      // When the last block is not a paragraph, an empty one follows it.
      trailingNode: { node: "paragraph" },
    }),
    Highlight.configure({ multicolor: false }),
    Subscript,
    Superscript,
    TextAlign.configure({ types: ["heading", "paragraph"], alignments: [...TEXT_ALIGNMENTS] }),
    PageBreak,
    FootnoteReference,
  ];
}
