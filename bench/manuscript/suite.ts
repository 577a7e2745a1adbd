import MarkdownIt from "markdown-it";
import { DOMParser as SchemaDomParser } from "@tiptap/pm/model";
import {
  manuscriptPlainText,
  manuscriptSchema,
  manuscriptToMarkdown,
  markdownToManuscript,
} from "../../interface/src/manuscript";
import { manuscriptMarkdownIt, renderWithStandIns } from "../../interface/src/manuscript/markdown/markdownParser";
import { inertHtml } from "../../interface/src/manuscript/markdown/readMarkdown";
import { stripNoteComments } from "../../interface/src/manuscript/notes/noteComments";
import { generateManuscript } from "./generate";

export const TARGET_CHARS = 600_000;
const WARMUP = 3;

export interface SuiteOptions {
  document: Document;
  domName: string;
  runs: number;
  /** Runs one operation alone ("write", "read", "text", "render" or "peer"), for a profiler. */
  only?: string;
  print: (line: string) => void;
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

const ms = (value: number) => `${value.toFixed(1)} ms`;
const ratio = (value: number) => `${value.toFixed(2)}×`;

/** Measures the codec against markdown-it's own render of the same Markdown, in one process and run. */
export function runSuite({ document, domName, runs, only, print }: SuiteOptions): void {
  const measure = (run: () => unknown): number => {
    for (let index = 0; index < WARMUP; index++) run();
    const samples: number[] = [];
    for (let index = 0; index < runs; index++) {
      const start = performance.now();
      run();
      samples.push(performance.now() - start);
    }
    return median(samples);
  };

  const { tree, notes } = generateManuscript(TARGET_CHARS);
  const plainText = manuscriptPlainText(tree);
  const markdown = manuscriptToMarkdown(tree, notes);
  const reference = new MarkdownIt();

  print(`manuscript: ${plainText.length} characters of plain text, ${markdown.length} of Markdown, ${tree.content!.length} blocks, ${notes.length} notes`);
  print(`median of ${runs} runs after ${WARMUP} warm-up runs; DOM: ${domName}`);

  if (only) {
    const operations: Record<string, () => unknown> = {
      write: () => manuscriptToMarkdown(tree, notes),
      read: () => markdownToManuscript(markdown, { document }),
      text: () => manuscriptPlainText(tree),
      render: () => renderWithStandIns(manuscriptMarkdownIt(), markdown),
      peer: () => reference.render(markdown),
    };
    print(`${only}: ${ms(measure(operations[only]!))}`);
    return;
  }

  const render = measure(() => reference.render(markdown));
  const write = measure(() => manuscriptToMarkdown(tree, notes));
  const read = measure(() => markdownToManuscript(markdown, { document }));
  const text = measure(() => manuscriptPlainText(tree));

  print("");
  print(`markdown-it render (peer)   ${ms(render)}`);
  print(`manuscriptToMarkdown        ${ms(write)}   ${ratio(write / render)} of render`);
  print(`markdownToManuscript        ${ms(read)}   ${ratio(read / render)} of render`);
  print(`round trip (write + read)   ${ms(write + read)}   ${ratio((write + read) / render)} of render   (goal: 2×)`);
  print(`manuscriptPlainText         ${ms(text)}   (goal: 10 ms)`);

  // Where the reader's time goes, stage by stage, on the same input.
  const md = manuscriptMarkdownIt();
  const html = renderWithStandIns(md, markdown);
  const parser = SchemaDomParser.fromSchema(manuscriptSchema());
  const fragment = inertHtml(html, document);
  const pmDoc = parser.parse(fragment);
  const stages: Array<[string, number]> = [
    ["note comments stripped", measure(() => stripNoteComments(markdown))],
    ["manuscript markdown-it render", measure(() => renderWithStandIns(md, markdown))],
    [`HTML into the DOM (${domName} DOMParser)`, measure(() => inertHtml(html, document))],
    [`  the same into a template element`, measure(() => {
      document.createElement("template").innerHTML = html;
    })],
    ["DOM into the tree (ProseMirror)", measure(() => parser.parse(fragment))],
    ["tree to JSON", measure(() => pmDoc.toJSON())],
  ];
  print("");
  print("markdownToManuscript by stage:");
  for (const [name, time] of stages) print(`  ${name.padEnd(34)} ${ms(time)}   ${ratio(time / render)} of render`);
}
