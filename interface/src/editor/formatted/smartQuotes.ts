import { Extension } from "@tiptap/core";
import { InputRule, inputRules } from "@tiptap/pm/inputrules";
import type { EditorState } from "@tiptap/pm/state";

/** Characters after which a quote opens (besides the start of the block and white space). */
const OPENERS = new Set(["{", "[", "(", "<", "'", '"', "‘", "“"]);

/** The character before a position inside its textblock: "" at the block's start, "\n" for a line break, U+FFFC for other inline leaves. */
function characterBefore(state: EditorState, pos: number): string {
  const $pos = state.doc.resolve(pos);
  if ($pos.parentOffset === 0) return "";
  const before = $pos.nodeBefore;
  if (!before) return "";
  if (before.isText) return before.text!.slice(-1);
  return before.type.name === "hardBreak" ? "\n" : "\uFFFC";
}

/** Whether a quote typed after this character opens. */
export function opensQuote(previous: string): boolean {
  return previous === "" || /\s/.test(previous) || OPENERS.has(previous);
}

/** The curly form of a typed straight quote after a character. */
export function curlyQuote(quote: '"' | "'", previous: string): string {
  const open = opensQuote(previous);
  if (quote === '"') return open ? "“" : "”";
  return open ? "‘" : "’";
}

function rule(quote: '"' | "'"): InputRule {
  return new InputRule(
    quote === '"' ? /"$/ : /'$/,
    (state, _match, start, end) => state.tr.insertText(curlyQuote(quote, characterBefore(state, start)), start, end),
    // Code (blocks and the code mark) keeps straight quotes.
    { inCode: false, inCodeMark: false, undoable: false },
  );
}

/** Typed straight quotes become curly ones, opening or closing by what precedes them. */
export const SmartQuotes = Extension.create({
  name: "smartQuotes",

  addProseMirrorPlugins() {
    return [inputRules({ rules: [rule('"'), rule("'")] })];
  },
});
