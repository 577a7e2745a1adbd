import { describe, expect, it } from "vitest";
import { applyEdit, insertFootnote, joinOverBlankLine, setHeading, toggleLinePrefix, toggleOrderedList, toggleWrap, type TextEdit, type TextSelection } from "./textCommands";

/** "a ⟨b⟩ c": the text with the selection between the angle brackets ("|" for a caret). */
function parse(marked: string): TextSelection {
  const caret = marked.indexOf("|");
  if (caret >= 0) return { text: marked.replace("|", ""), from: caret, to: caret };
  const from = marked.indexOf("⟨");
  const to = marked.indexOf("⟩") - 1;
  return { text: marked.replace("⟨", "").replace("⟩", ""), from, to };
}

function show(before: TextSelection, edit: TextEdit): string {
  const text = applyEdit(before.text, edit);
  const { anchor, head } = edit.selection;
  const from = Math.min(anchor, head);
  const to = Math.max(anchor, head);
  return from === to ? text.slice(0, from) + "|" + text.slice(from) : text.slice(0, from) + "⟨" + text.slice(from, to) + "⟩" + text.slice(to);
}

describe("toggling a wrap", () => {
  it.each([
    ["wraps a selection and keeps it selected", "a ⟨word⟩ b", "**", "a **⟨word⟩** b"],
    ["unwraps a selection that holds its markers", "a ⟨**word**⟩ b", "**", "a ⟨word⟩ b"],
    ["unwraps markers just outside the selection", "a **⟨word⟩** b", "**", "a ⟨word⟩ b"],
    ["puts a pair at an empty caret, caret between", "a |b", "*", "a *|*b"],
    ["unwraps single asterisks inside the selection", "⟨*word*⟩", "*", "⟨word⟩"],
    ["adds italic to a bold selection (bold italic)", "⟨**word**⟩", "*", "*⟨**word**⟩*"],
    ["does not take bold markers around the selection for italic", "**⟨word⟩**", "*", "***⟨word⟩***"],
    ["unwraps single asterisks around the selection", "x *⟨word⟩* y", "*", "x ⟨word⟩ y"],
    ["strikethrough", "⟨gone⟩", "~~", "~~⟨gone⟩~~"],
    ["code", "`⟨x⟩`", "`", "⟨x⟩"],
  ])("%s", (_name, before, marker, after) => {
    const selection = parse(before);
    expect(show(selection, toggleWrap(selection, marker))).toBe(after);
  });
});

describe("line commands", () => {
  it("Heading 2 prefixes the non-blank lines and the same again removes the prefixes", () => {
    const start = parse("⟨One\n\nTwo⟩");
    const once = applyEdit(start.text, setHeading(start, 2));
    expect(once).toBe("## One\n\n## Two");
    expect(applyEdit(once, setHeading({ text: once, from: 0, to: once.length }, 2))).toBe("One\n\nTwo");
  });

  it.each([
    ["a heading of another level changes level", "### T|itle", 1, "# Title"],
    ["Paragraph removes any heading prefix", "###### Deep|", 0, "Deep"],
    ["Paragraph on a plain line changes nothing", "Plain|", 0, "Plain"],
  ])("%s", (_name, before, level, after) => {
    const selection = parse(before);
    expect(applyEdit(selection.text, setHeading(selection, level))).toBe(after);
  });

  it.each([
    ["quote added to lines that lack it", "⟨> a\nb⟩", "> ", "> a\n> b"],
    ["quote removed when every line has it", "⟨> a\n> b⟩", "> ", "a\nb"],
    ["bullets skip blank lines", "⟨a\n\nb⟩", "- ", "- a\n\n- b"],
  ])("%s", (_name, before, prefix, after) => {
    const selection = parse(before);
    expect(applyEdit(selection.text, toggleLinePrefix(selection, prefix))).toBe(after);
  });

  it.each([
    ["numbers already on every line are removed", "⟨3. a\n7) b\n9. c⟩", "a\nb\nc"],
    ["a mix is renumbered 1, 2, 3", "⟨3. a\nb\n9. c⟩", "1. a\n2. b\n3. c"],
  ])("Numbered list: %s", (_name, before, after) => {
    const selection = parse(before);
    expect(applyEdit(selection.text, toggleOrderedList(selection))).toBe(after);
  });

  it("keeps the caret on its text when a prefix is added before it", () => {
    const selection = parse("Hel|lo");
    expect(show(selection, setHeading(selection, 1))).toBe("# Hel|lo");
  });
});

describe("footnotes and joins", () => {
  it("numbers a new footnote after the largest one and appends its definition", () => {
    const selection = parse("See[^2] and[^10] then|.");
    expect(show(selection, insertFootnote(selection, "A note"))).toBe("See[^2] and[^10] then[^11]|.\n\n[^11]: A note");
  });

  it.each([
    ["joins a paragraph to the line before the empty line", "One\n\n|Two", "One|Two"],
    ["leaves a text that begins with an empty line alone", "\n|Two", null],
    ["leaves a previous line of spaces alone", "One\n  \n|Two", null],
    ["leaves a caret inside a line alone", "One\n\nT|wo", null],
  ])("Backspace %s", (_name, before, after) => {
    const selection = parse(before);
    const edit = joinOverBlankLine(selection);
    expect(edit ? show(selection, edit) : null).toBe(after);
  });
});
