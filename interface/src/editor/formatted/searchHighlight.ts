import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { changedRanges } from "./changedBlocks";
import { decorateDocument, redecorateChanged, type BlockDecorator } from "./blockDecorations";
import { normalizeQuery, textblockMatches } from "./searchText";

export interface SearchHighlightState {
  query: string;
  activeIndex: number;
  /** The normalised query ("" draws nothing). */
  needle: string;
  /** Every match, class `penwold-search-match`. */
  matches: DecorationSet;
  /** The active match alone, class `penwold-search-match-active`. */
  active: DecorationSet;
  /** Textblocks searched by the last update. */
  computedBlocks: number;
}

export const SEARCH_HIGHLIGHT_KEY = new PluginKey<SearchHighlightState>("penwold-search-highlight");

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    searchHighlight: {
      /** Highlights every match of the query and the match numbered `activeIndex` (from 0). */
      setSearchHighlight: (options: { query: unknown; activeIndex?: unknown }) => ReturnType;
      clearSearchHighlight: () => ReturnType;
    };
  }
}

const MATCH = { class: "penwold-search-match" };
const ACTIVE = { class: "penwold-search-match-active" };

function decorator(needle: string): BlockDecorator {
  return ({ pos, node }) => textblockMatches(node, pos, needle).map((match) => Decoration.inline(match.from, match.to, MATCH));
}

function activeIndexOf(value: unknown): number {
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) ? Math.max(0, Math.floor(number)) : 0;
}

/** The match numbered `index` in document order, as the active decoration. */
function activeDecoration(doc: PmNode, matches: DecorationSet, index: number): DecorationSet {
  const all = matches.find();
  if (index >= all.length) return DecorationSet.empty;
  all.sort((a, b) => a.from - b.from);
  const match = all[index]!;
  return DecorationSet.create(doc, [Decoration.inline(match.from, match.to, ACTIVE)]);
}

const EMPTY: SearchHighlightState = {
  query: "",
  activeIndex: 0,
  needle: "",
  matches: DecorationSet.empty,
  active: DecorationSet.empty,
  computedBlocks: 0,
};

export function searchHighlightState(state: EditorState): SearchHighlightState | undefined {
  return SEARCH_HIGHLIGHT_KEY.getState(state);
}

/**
 * The find bar's highlight. A new query searches the document once; after
 * that a change searches only the textblocks it touched, and the active match
 * is looked up again only when the change lies at or before it.
 */
export const SearchHighlight = Extension.create({
  name: "searchHighlight",

  addCommands() {
    return {
      setSearchHighlight:
        (options) =>
        ({ tr, dispatch }) => {
          if (dispatch) {
            const query = typeof options?.query === "string" ? options.query : "";
            tr.setMeta(SEARCH_HIGHLIGHT_KEY, { query, activeIndex: activeIndexOf(options?.activeIndex) });
          }
          return true;
        },
      clearSearchHighlight:
        () =>
        ({ tr, dispatch }) => {
          if (dispatch) tr.setMeta(SEARCH_HIGHLIGHT_KEY, { query: "", activeIndex: 0 });
          return true;
        },
    };
  },

  addProseMirrorPlugins() {
    return [
      new Plugin<SearchHighlightState>({
        key: SEARCH_HIGHLIGHT_KEY,
        state: {
          init: () => EMPTY,
          apply(tr, previous) {
            const asked = tr.getMeta(SEARCH_HIGHLIGHT_KEY) as { query: string; activeIndex: number } | undefined;
            const needle = asked ? normalizeQuery(asked.query) : previous.needle;
            if (asked && needle !== previous.needle) {
              if (needle === "") return { ...EMPTY, query: asked.query, activeIndex: asked.activeIndex };
              const built = decorateDocument(tr.doc, decorator(needle));
              return {
                query: asked.query,
                activeIndex: asked.activeIndex,
                needle,
                matches: built.set,
                active: activeDecoration(tr.doc, built.set, asked.activeIndex),
                computedBlocks: built.computedBlocks,
              };
            }
            let next = asked ? { ...previous, query: asked.query, activeIndex: asked.activeIndex } : previous;
            if (needle === "") return next;
            let lookUpActive = next.activeIndex !== previous.activeIndex;
            if (tr.docChanged) {
              const active = previous.active.map(tr.mapping, tr.doc);
              const [current] = active.find();
              let moved = current === undefined || activeMayMove(tr, previous.matches, current);
              const updated = redecorateChanged(previous.matches, tr, decorator(needle), (stale, fresh) => {
                if (moved || !current) return;
                // The active match keeps its number while the blocks recomputed hold as many
                // matches before it as they did, and it is still a match itself.
                const before = (list: Decoration[]) => list.filter((match) => match.from < current.from).length;
                if (before(stale) !== before(fresh)) moved = true;
                const touchesActive = (match: Decoration) => match.from < current.to && match.to > current.from;
                if (stale.some(touchesActive) && !fresh.some((match) => match.from === current.from && match.to === current.to)) moved = true;
              });
              next = { ...next, matches: updated.set, active, computedBlocks: updated.computedBlocks };
              if (moved) lookUpActive = true;
            }
            if (lookUpActive) next = { ...next, active: activeDecoration(tr.doc, next.matches, next.activeIndex) };
            return next;
          },
        },
        props: {
          decorations: (state) => SEARCH_HIGHLIGHT_KEY.getState(state)?.matches,
        },
      }),
      new Plugin({
        key: new PluginKey("penwold-search-highlight-active"),
        props: {
          decorations: (state) => SEARCH_HIGHLIGHT_KEY.getState(state)?.active,
        },
      }),
    ];
  },
});

/**
 * Whether a change may renumber the matches before the active one in ways the
 * recomputed blocks do not show: a change of several steps at or before it, or
 * one that deleted whole matches (mapping drops those).
 */
function activeMayMove(tr: Transaction, matches: DecorationSet, active: Decoration): boolean {
  const first = changedRanges(tr).reduce((least, range) => Math.min(least, range.from, range.to), Infinity);
  if (first > active.to) return false;
  if (tr.steps.length !== 1) return true;
  let dropped = false;
  tr.mapping.maps[0]!.forEach((oldStart, oldEnd) => {
    if (oldEnd > oldStart && matches.find(oldStart, oldEnd).some((match) => match.from >= oldStart && match.to <= oldEnd)) dropped = true;
  });
  return dropped;
}
