import { describe, expect, it } from "vitest";
import type { ChatMessage } from "./chatSession";
import { confirmationChoices, costTier, footerLabels, markMatches } from "./conversation";

const words = {
  useSelectedText: "Use selected text",
  activeDocument: "Active document",
  useActiveDocument: "Use active document",
  projectMemory: "Project memory",
  useProjectMemory: "Use project memory",
  fullProject: "Full project",
  useFullProject: "Use full project",
};

describe("reply tiers", () => {
  it.each([
    [{ costTier: "confirm", estimatedCostUsd: 1 }, "confirm"],
    [{ estimatedCostUsd: 0.05 }, "heavy"],
    [{ estimatedCostUsd: 0.01 }, "medium"],
    [{ estimatedCostUsd: 0.001 }, "light"],
    // A cost below every bound falls through to the tokens.
    [{ estimatedCostUsd: 0.0001, totalTokens: 9000 }, "heavy"],
    [{ totalTokens: 2500 }, "medium"],
    [{ totalTokens: 700 }, "light"],
    [{ totalTokens: 699 }, "cheap"],
    [{ totalTokens: 0 }, null],
    [{ estimatedCostUsd: 0.0001 }, null],
    [{}, null],
  ])("%j gives %s", (usage, tier) => {
    expect(costTier(usage)).toBe(tier);
  });
});

describe("confirmation choices", () => {
  const reply = (text: string, labels: string[]): ChatMessage => ({ id: "a", role: "assistant", parts: [{ type: "text", text }], metadata: { usage: { costTier: "confirm", contextLabels: labels } } });

  it.each([
    ["a passage question with the selected text in context", "Shall I read the sélected passage?", ["Selected text"], ["Use selected text"]],
    ["the Italian wording", "Leggo la selezione?", ["selected text"], ["Use selected text"]],
    ["a passage word without the selected text in context", "Shall I read the selected passage?", ["Current document"], ["Active document", "Project memory", "Full project"]],
    ["the selected text in context but another question", "Read the whole book?", ["Selected text"], ["Active document", "Project memory", "Full project"]],
  ])("%s", (_case, text, labels, expected) => {
    expect(confirmationChoices(reply(text, labels), words).map((choice) => choice.label)).toEqual(expected);
  });
});

describe("footer labels", () => {
  it("drops repeats and picks out document names", () => {
    expect(footerLabels(["Read: Chapter 2", "Read: Chapter 2", "Current document", "Document: Notes", "Offered scan: Intro", "Project brief"], "Chapter 1")).toEqual([
      { word: "Read", text: "Chapter 2", document: true },
      { word: "", text: "Chapter 1", document: true },
      { word: "", text: "Notes", document: true },
      { word: "Offered scan", text: "Intro", document: true },
      { word: "", text: "Project brief", document: false },
    ]);
  });
});

describe("search snippets", () => {
  it("marks every occurrence whatever its case", () => {
    expect(markMatches("Abc and abc", "ab")).toEqual([
      { text: "Ab", marked: true },
      { text: "c and ", marked: false },
      { text: "ab", marked: true },
      { text: "c", marked: false },
    ]);
  });
});
