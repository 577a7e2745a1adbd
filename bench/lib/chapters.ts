// Generated chapters for the benchmarks: the manuscript tree the editor
// stores (`contentJson`) and its plain text (`contentText`), made with the
// interface's own generator and plain-text function.
import { manuscriptPlainText, manuscriptToMarkdown, type ManuscriptNode } from "../../interface/src/manuscript";
import { generateManuscript } from "../manuscript/generate";

export function chapter(targetChars: number, seed = 7) {
  const { tree } = generateManuscript(targetChars, seed);
  return { contentJson: tree, contentText: manuscriptPlainText(tree) };
}

/** The Markdown the hybrid view shows for a tree. */
export function chapterMarkdown(tree: ManuscriptNode): string {
  return manuscriptToMarkdown(tree);
}
