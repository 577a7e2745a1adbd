import { Fragment, Slice, type Node as PmNode, type Schema } from "@tiptap/pm/model";

/**
 * Pasted plain text as a slice of paragraphs: runs of two or more line feeds
 * part paragraphs, single line feeds become hard breaks, and every character
 * stays literal.
 */
export function plainTextToSlice(schema: Schema, text: string): Slice {
  const paragraphType = schema.nodes.paragraph!;
  const hardBreak = schema.nodes.hardBreak!;
  const paragraphs: PmNode[] = text
    .replace(/\r\n?/g, "\n")
    .split(/\n{2,}/)
    .map((chunk) => {
      const inline: PmNode[] = [];
      chunk.split("\n").forEach((line, index) => {
        if (index > 0) inline.push(hardBreak.create());
        if (line !== "") inline.push(schema.text(line));
      });
      return paragraphType.create(null, inline);
    });
  return new Slice(Fragment.from(paragraphs), 0, 0);
}
