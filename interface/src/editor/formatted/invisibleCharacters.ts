import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { decorateDocument, redecorateChanged, type BlockDecorator } from "./blockDecorations";

export interface InvisibleCharactersOptions {
  showSpaces: boolean;
  showBlockEndMarks: boolean;
}

export interface InvisibleCharactersState extends InvisibleCharactersOptions {
  decorations: DecorationSet;
  /** Textblocks computed by the last update (0 while both guides are off). */
  computedBlocks: number;
}

export const INVISIBLE_CHARACTERS_KEY = new PluginKey<InvisibleCharactersState>("penwold-invisible-characters");

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    invisibleCharacters: {
      /** Shows or hides the space dots and the block-end marks. */
      setInvisibleCharacters: (options: { showSpaces?: unknown; showBlockEndMarks?: unknown }) => ReturnType;
    };
  }
}

function mark(className: string, glyph: string): () => HTMLElement {
  return () => {
    const span = document.createElement("span");
    span.className = `penwold-invisible-mark ${className}`;
    span.setAttribute("aria-hidden", "true");
    span.textContent = glyph;
    return span;
  };
}

const breakMark = mark("penwold-invisible-mark-break", "↵");
const paragraphMark = mark("penwold-invisible-mark-paragraph", "¶");
const SPACE = { class: "penwold-invisible-space" };

function decorator(options: InvisibleCharactersOptions): BlockDecorator {
  return ({ pos, node }) => {
    const decorations: Decoration[] = [];
    node.forEach((child, offset) => {
      const start = pos + 1 + offset;
      if (child.isText && options.showSpaces) {
        const text = child.text ?? "";
        for (let index = text.indexOf(" "); index !== -1; index = text.indexOf(" ", index + 1)) {
          decorations.push(Decoration.inline(start + index, start + index + 1, SPACE));
        }
      } else if (child.type.name === "hardBreak" && options.showBlockEndMarks) {
        decorations.push(Decoration.widget(start, breakMark, { side: 1, key: "penwold-break-mark", ignoreSelection: true }));
      }
    });
    if (options.showBlockEndMarks && (node.type.name === "paragraph" || node.type.name === "heading")) {
      decorations.push(
        Decoration.widget(pos + node.nodeSize - 1, paragraphMark, { side: 1, key: "penwold-paragraph-mark", ignoreSelection: true }),
      );
    }
    return decorations;
  };
}

function isOn(options: InvisibleCharactersOptions): boolean {
  return options.showSpaces || options.showBlockEndMarks;
}

export function invisibleCharactersState(state: EditorState): InvisibleCharactersState | undefined {
  return INVISIBLE_CHARACTERS_KEY.getState(state);
}

export interface InvisibleCharactersExtensionOptions {
  /** True when the placeholder stays visible with block-end marks on (a default first-document title). */
  keepPlaceholderWithMarks: () => boolean;
}

/**
 * Space dots and block-end marks. While both are off nothing is computed; while
 * on, a change recomputes only the textblocks it touched.
 */
export const InvisibleCharacters = Extension.create<InvisibleCharactersExtensionOptions>({
  name: "invisibleCharacters",

  addOptions() {
    return { keepPlaceholderWithMarks: () => false };
  },

  addCommands() {
    return {
      setInvisibleCharacters:
        (options) =>
        ({ tr, dispatch }) => {
          if (dispatch) {
            tr.setMeta(INVISIBLE_CHARACTERS_KEY, {
              showSpaces: options?.showSpaces === true,
              showBlockEndMarks: options?.showBlockEndMarks === true,
            } satisfies InvisibleCharactersOptions);
          }
          return true;
        },
    };
  },

  addProseMirrorPlugins() {
    const keepPlaceholder = () => this.options.keepPlaceholderWithMarks();
    return [
      new Plugin<InvisibleCharactersState>({
        key: INVISIBLE_CHARACTERS_KEY,
        state: {
          init: () => ({ showSpaces: false, showBlockEndMarks: false, decorations: DecorationSet.empty, computedBlocks: 0 }),
          apply(tr, previous) {
            const next = tr.getMeta(INVISIBLE_CHARACTERS_KEY) as InvisibleCharactersOptions | undefined;
            if (next && (next.showSpaces !== previous.showSpaces || next.showBlockEndMarks !== previous.showBlockEndMarks)) {
              if (!isOn(next)) return { ...next, decorations: DecorationSet.empty, computedBlocks: 0 };
              const built = decorateDocument(tr.doc, decorator(next));
              return { ...next, decorations: built.set, computedBlocks: built.computedBlocks };
            }
            if (!tr.docChanged || !isOn(previous)) return previous;
            const updated = redecorateChanged(previous.decorations, tr, decorator(previous));
            return { ...previous, decorations: updated.set, computedBlocks: updated.computedBlocks };
          },
        },
        props: {
          decorations: (state) => INVISIBLE_CHARACTERS_KEY.getState(state)?.decorations,
          attributes: (state): Record<string, string> => {
            const current = INVISIBLE_CHARACTERS_KEY.getState(state);
            return current?.showBlockEndMarks && !keepPlaceholder() ? { class: "penwold-hide-placeholder" } : {};
          },
        },
      }),
    ];
  },
});
