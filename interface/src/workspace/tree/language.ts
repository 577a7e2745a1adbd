// Guessing a project's writing language from the previews of its nodes.

import type { Project, ProjectLanguage } from "../records/types";

const MARKERS: [Exclude<ProjectLanguage, "auto">, string[]][] = [
  ["it", ["che", "di", "non", "per", "una", "del", "della", "con", "gli", "questo"]],
  ["en", ["the", "and", "of", "to", "in", "that", "with", "for", "not", "this"]],
  ["fr", ["que", "de", "le", "la", "les", "une", "pour", "pas", "avec", "dans"]],
  ["es", ["que", "de", "el", "la", "los", "una", "para", "con", "por", "no"]],
  ["de", ["der", "die", "und", "das", "nicht", "mit", "den", "ein", "eine", "zu"]],
  ["pt", ["que", "de", "não", "para", "com", "uma", "por", "os", "as", "este"]],
];

function occurrences(text: string, needle: string): number {
  let count = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) count += 1;
  return count;
}

export function detectLanguage(project: Pick<Project, "documents">): ProjectLanguage {
  const text = project.documents
    .map((node) => node.preview ?? "")
    .join(" ")
    .slice(0, 6000)
    .toLowerCase();
  if (text.trim() === "") return "auto";
  let best: ProjectLanguage = "auto";
  let bestTotal = 0;
  for (const [language, words] of MARKERS) {
    const total = words.reduce((sum, word) => sum + occurrences(text, ` ${word} `), 0);
    if (total > bestTotal) {
      best = language;
      bestTotal = total;
    }
  }
  return best;
}
