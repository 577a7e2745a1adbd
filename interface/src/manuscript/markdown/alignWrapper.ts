import type MarkdownIt from "markdown-it";
import type { StateBlock, StateCore } from "markdown-it";

const OPEN = /^<div style="text-align:\s*(left|center|right|justify);?\s*">\s*$/;
const CLOSE = /^<\/div>\s*$/;

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]!);
}

/**
 * Reads the alignment wrapper the writer puts around an aligned paragraph or
 * heading: the opening line, the Markdown inside, the closing line. The
 * Markdown inside is parsed as such and the blocks in it take the alignment.
 */
export function alignWrapperPlugin(md: MarkdownIt): void {
  md.block.ruler.before(
    "html_block",
    "penwold_align",
    (state, startLine, endLine, silent) => {
      if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
      const opening = OPEN.exec(lineText(state, startLine));
      if (!opening) return false;
      let closeLine = -1;
      for (let line = startLine + 1; line < endLine; line++) {
        const empty = state.bMarks[line]! + state.tShift[line]! >= state.eMarks[line]!;
        if (!empty && state.sCount[line]! < state.blkIndent) break;
        if (state.sCount[line]! - state.blkIndent < 4 && CLOSE.test(lineText(state, line))) {
          closeLine = line;
          break;
        }
      }
      if (closeLine < 0) return false;
      if (silent) return true;

      const oldParent = state.parentType;
      const oldLineMax = state.lineMax;
      state.parentType = "penwold_align" as typeof state.parentType;
      state.lineMax = closeLine;
      const open = state.push("penwold_align_open", "div", 1);
      open.block = true;
      open.meta = { align: opening[1] };
      open.map = [startLine, closeLine + 1];
      state.md.block.tokenize(state, startLine + 1, closeLine);
      state.push("penwold_align_close", "div", -1).block = true;
      state.parentType = oldParent;
      state.lineMax = oldLineMax;
      state.line = closeLine + 1;
      return true;
    },
    { alt: ["paragraph", "reference", "blockquote"] },
  );

  md.core.ruler.after("block", "penwold_align", (state: StateCore) => {
    const aligns: string[] = [];
    for (const token of state.tokens) {
      if (token.type === "penwold_align_open") aligns.push((token.meta as { align: string }).align);
      else if (token.type === "penwold_align_close") aligns.pop();
      else if (aligns.length > 0 && (token.type === "paragraph_open" || token.type === "heading_open")) {
        token.attrSet("style", `text-align: ${aligns[aligns.length - 1]}`);
      }
    }
  });

  md.renderer.rules.penwold_align_open = () => "";
  md.renderer.rules.penwold_align_close = () => "";
}
