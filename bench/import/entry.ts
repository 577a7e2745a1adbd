// What the import benchmark calls, bundled by run.mjs with the interface's Vite.
export { readDocx } from "../../interface/src/transfer/docxImport";
export { markdownToDocument } from "../../interface/src/transfer/textImport";
export { openZip } from "../../interface/src/transfer/zip";
export { splitDocument } from "../../interface/src/transfer/split";
