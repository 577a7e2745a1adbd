// The hybrid view's search state: the query and active index with their
// decorations (every match, and the active one).

import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { clampIndex, findTextMatches } from "../find/matches";

export interface HybridSearch {
  query: string;
  activeIndex: number;
}

export const setHybridSearch = StateEffect.define<HybridSearch>();

const match = Decoration.mark({ class: "cm-penwold-match" });
const active = Decoration.mark({ class: "cm-penwold-match cm-penwold-match-active" });

function decorate(text: string, search: HybridSearch): DecorationSet {
  const matches = findTextMatches(text, search.query);
  if (matches.length === 0) return Decoration.none;
  const index = clampIndex(search.activeIndex, matches.length);
  return Decoration.set(matches.map((m, i) => (i === index ? active : match).range(m.from, m.to)));
}

interface SearchState {
  search: HybridSearch;
  decorations: DecorationSet;
}

export const hybridSearchField = StateField.define<SearchState>({
  create: () => ({ search: { query: "", activeIndex: 0 }, decorations: Decoration.none }),
  update(value, tr) {
    let search = value.search;
    let changed = false;
    for (const effect of tr.effects) {
      if (effect.is(setHybridSearch)) {
        search = effect.value;
        changed = true;
      }
    }
    if (!changed && !tr.docChanged) return value;
    if (search.query.trim() === "") return { search, decorations: Decoration.none };
    return { search, decorations: decorate(tr.state.doc.toString(), search) };
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

export const hybridSearch: Extension = hybridSearchField;
