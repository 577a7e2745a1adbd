import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import type { ManuscriptNode, ManuscriptNote } from "../types";
import { manuscriptSchema } from "../schema/schema";
import type { TextStats } from "../../lib/text";

/** The shared fixtures at the repository's top, found from the interface package. */
function fixturesDir(): string {
  for (let dir = process.cwd(); ; dir = dirname(dir)) {
    const candidate = join(dir, "fixtures", "manuscript");
    if (existsSync(candidate)) return candidate;
    if (dirname(dir) === dir) return resolve("fixtures/manuscript");
  }
}

export const FIXTURES_DIR = fixturesDir();

/** One case folder of the shared fixtures; absent files are undefined. */
export interface FixtureCase {
  name: string;
  /** The stored `contentJson`, as text (it may be empty or broken on purpose). */
  storedJson?: string;
  storedText?: string;
  loadedTree?: ManuscriptNode;
  notes?: ManuscriptNote[];
  expectedText?: string;
  expectedMarkdown?: string;
  roundTripTree?: ManuscriptNode;
  inputMarkdown?: string;
  expectedTree?: ManuscriptNode;
}

function read(dir: string, file: string): string | undefined {
  const path = join(dir, file);
  return existsSync(path) ? readFileSync(path, "utf8") : undefined;
}

function readJson<T>(dir: string, file: string): T | undefined {
  const text = read(dir, file);
  return text === undefined ? undefined : (JSON.parse(text) as T);
}

export function loadFixtures(): FixtureCase[] {
  return readdirSync(FIXTURES_DIR, { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name)
    .sort()
    .map((name) => {
      const dir = join(FIXTURES_DIR, name);
      return {
        name,
        storedJson: read(dir, "tree.json"),
        storedText: read(dir, "contentText.txt"),
        loadedTree: readJson<ManuscriptNode>(dir, "loaded-tree.json"),
        notes: readJson<ManuscriptNote[]>(dir, "notes.json"),
        expectedText: read(dir, "expected.txt"),
        expectedMarkdown: read(dir, "expected.md"),
        roundTripTree: readJson<ManuscriptNode>(dir, "roundtrip-tree.json"),
        inputMarkdown: read(dir, "input.md"),
        expectedTree: readJson<ManuscriptNode>(dir, "expected-tree.json"),
      };
    });
}

/** A tree with every attribute the schema defaults filled in, for comparing trees. */
export function withDefaults(tree: ManuscriptNode): unknown {
  return manuscriptSchema().nodeFromJSON(tree).toJSON();
}

/** One text of the shared table of text figures, with the figures both sides must count. */
export interface TextFigureCase extends TextStats {
  name: string;
  text: string;
  /** Code units, white space included (the `characters` metric). */
  characters: number;
  /** The footer's count: word-like segments of the locale's word segmentation. */
  footerWords: number;
}

/** The shared table of texts and their figures (`text-figures.json`), which the service's tests read too. */
export function loadTextFigureCases(): TextFigureCase[] {
  return JSON.parse(readFileSync(join(FIXTURES_DIR, "text-figures.json"), "utf8")) as TextFigureCase[];
}

/** The statistics table a case expects. */
export function expectedStats(c: TextFigureCase): TextStats {
  const { chars, charsNoSpaces, words, sentences, paragraphs, lines } = c;
  return { chars, charsNoSpaces, words, sentences, paragraphs, lines };
}
