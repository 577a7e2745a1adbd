import { describe, expect, it } from "vitest";
import { insertNoteComments, noteComment, rewriteNoteComment, stripNoteComments } from "./noteComments";

describe("noteComment", () => {
  it.each([
    ["plain", "A note.", "<!-- penwold-note:n1 A note. -->"],
    ["a closing sequence inside", "ends --> here", "<!-- penwold-note:n1 ends --&gt; here -->"],
    ["white space runs and line feeds", "  two\n\nlines\t here  ", "<!-- penwold-note:n1 two lines here -->"],
  ])("writes a body with %s", (_what, body, comment) => {
    expect(noteComment("n1", body)).toBe(comment);
  });
});

describe("insertNoteComments", () => {
  it("never places a comment inside an earlier one", () => {
    const out = insertNoteComments("alpha beta", [
      { id: "1", body: "first", quote: "beta" },
      { id: "2", body: "second", quote: "first" },
    ]);
    expect(out).toBe("alpha beta <!-- penwold-note:1 first -->\n\n<!-- penwold-note:2 second -->");
  });

  it("puts a note on empty Markdown without a blank line before it", () => {
    expect(insertNoteComments("", [{ id: "1", body: "b", quote: "" }])).toBe("<!-- penwold-note:1 b -->");
  });

  it("takes the notes in order, each searching the Markdown built so far", () => {
    const out = insertNoteComments("one two one", [
      { id: "1", body: "b", quote: "two" },
      { id: "2", body: "c", quote: "one" },
      { id: "3", body: "d", quote: "two one" },
    ]);
    expect(out).toBe("one <!-- penwold-note:2 c --> two <!-- penwold-note:1 b --> one\n\n<!-- penwold-note:3 d -->");
  });

  it("puts a later note quoting the same words right after them, before the earlier comment", () => {
    const out = insertNoteComments("x y", [
      { id: "1", body: "b", quote: "x" },
      { id: "2", body: "c", quote: "x" },
    ]);
    expect(out).toBe("x <!-- penwold-note:2 c --> <!-- penwold-note:1 b --> y");
  });

  it("searches case-sensitively", () => {
    expect(insertNoteComments("Rain", [{ id: "1", body: "b", quote: "rain" }])).toBe("Rain\n\n<!-- penwold-note:1 b -->");
  });
});

describe("stripNoteComments", () => {
  it.each([
    ["a comment inside a line, with the space before it", "a <!-- penwold-note:1 x --> b", "a b"],
    ["a comment in the middle of a word", "Hel <!-- penwold-note:1 x -->lo", "Hello"],
    ["a comment at the end of a paragraph, keeping the paragraph break", "end <!-- penwold-note:1 x -->\n\nnext", "end\n\nnext"],
    ["a comment on its own line, with its line feed", "a\n\n<!-- penwold-note:1 x -->\nb", "a\n\nb"],
    ["a comment with no space after its opening", "a<!--penwold-note:1 x-->b", "ab"],
    ["a comment the writer typed into, up to the nearest end", "a <!-- penwold-note:1 x\n\ntyped --> b --> c", "a b --> c"],
    ["an unclosed comment, which stays", "a <!-- penwold-note:1 x", "a <!-- penwold-note:1 x"],
    ["other comments, which stay", "a <!-- other --> b", "a <!-- other --> b"],
  ])("removes %s", (_what, markdown, stripped) => {
    expect(stripNoteComments(markdown)).toBe(stripped);
  });

  it.each([
    ["the middle of a word", "Hello world", "Hel"],
    ["the end of a paragraph", "One end\n\nTwo", "end"],
    ["the end of a line before a hard break", "One end  \nTwo", "end"],
    ["the end of the text", "One end", "end"],
  ])("undoes the insertion of a note quoting %s", (_what, markdown, quote) => {
    expect(stripNoteComments(insertNoteComments(markdown, [{ id: "n", body: "b", quote }]))).toBe(markdown);
  });
});

describe("rewriteNoteComment", () => {
  const markdown = "a <!-- penwold-note:12 twelve --> b <!-- penwold-note:1 one --> c";

  it.each([
    ["the comment of the id", "1", "new --> body", "a <!-- penwold-note:12 twelve --> b <!-- penwold-note:1 new --&gt; body --> c"],
    ["the comment of a longer id", "12", "new", "a <!-- penwold-note:12 new --> b <!-- penwold-note:1 one --> c"],
    ["nothing for an id without a comment", "3", "new", markdown],
  ])("rewrites %s", (_what, id, body, expected) => {
    expect(rewriteNoteComment(markdown, id, body)).toBe(expected);
  });

  it.each([
    ["no closing", "a <!-- penwold-note:1 one"],
    ["no opening", "a penwold-note:1 one -->"],
  ])("leaves a comment with %s unchanged", (_what, text) => {
    expect(rewriteNoteComment(text, "1", "new")).toBe(text);
  });
});
