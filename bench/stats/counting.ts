// What the interface counts on each change of a chapter (the editor's counter
// of words and characters, which keeps its lines' figures between changes)
// and after each save (the node's figures the tree and the goal rings read).
export { createTextCounter } from "../../interface/src/editor/stats/textStats";
export { figuresOf } from "../../interface/src/workspace/content/figures";
