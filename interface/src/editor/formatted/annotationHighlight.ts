import { Extension } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type EditorState } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

/** An annotation as the highlight draws it. */
export interface HighlightedAnnotation {
  id: string;
  rangeFrom: number;
  rangeTo: number;
  state: string;
}

export interface AnnotationHighlightState {
  annotations: HighlightedAnnotation[];
  decorations: DecorationSet;
}

export const ANNOTATION_HIGHLIGHT_KEY = new PluginKey<AnnotationHighlightState>("penwold-annotation-highlight");

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    annotationHighlight: {
      /** Replaces the annotations drawn over the text (state "ignored" is never drawn). */
      setAnnotationHighlight: (options: { annotations: ReadonlyArray<Partial<HighlightedAnnotation>> }) => ReturnType;
      clearAnnotationHighlight: () => ReturnType;
    };
  }
}

function position(value: unknown): number {
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) ? Math.max(0, Math.floor(number)) : 0;
}

/** The list as stored: ranges raised to at least 0, ids and states as text. */
export function coerceAnnotations(list: unknown): HighlightedAnnotation[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((item): item is Record<string, unknown> => typeof item === "object" && item !== null)
    .map((item) => ({
      id: typeof item.id === "string" ? item.id : String(item.id ?? ""),
      rangeFrom: position(item.rangeFrom),
      rangeTo: position(item.rangeTo),
      state: typeof item.state === "string" ? item.state : "",
    }));
}

/** The drawn range of an annotation in a document, or null when it collapses to nothing. */
export function annotationRange(doc: PmNode, annotation: HighlightedAnnotation): { from: number; to: number } | null {
  const size = doc.content.size;
  const from = Math.max(1, Math.min(annotation.rangeFrom, size));
  const to = Math.max(from, Math.min(annotation.rangeTo, size));
  return to > from ? { from, to } : null;
}

/** A state as a class-name suffix: letters, digits, "-" and "_" only. */
function stateClass(state: string): string {
  return state.replace(/[^A-Za-z0-9_-]/g, "");
}

function decorate(doc: PmNode, annotations: HighlightedAnnotation[]): DecorationSet {
  const decorations: Decoration[] = [];
  for (const annotation of annotations) {
    if (annotation.state === "ignored") continue;
    const range = annotationRange(doc, annotation);
    if (!range) continue;
    const suffix = stateClass(annotation.state);
    decorations.push(
      Decoration.inline(range.from, range.to, {
        class: suffix === "" ? "penwold-annotation-mark" : `penwold-annotation-mark penwold-annotation-mark-${suffix}`,
        "data-annotation-id": annotation.id,
      }, { annotationId: annotation.id }),
    );
  }
  return DecorationSet.create(doc, decorations);
}

function sameList(a: HighlightedAnnotation[], b: HighlightedAnnotation[]): boolean {
  return (
    a.length === b.length &&
    a.every((item, index) => {
      const other = b[index]!;
      return item.id === other.id && item.rangeFrom === other.rangeFrom && item.rangeTo === other.rangeTo && item.state === other.state;
    })
  );
}

export function annotationHighlightState(state: EditorState): AnnotationHighlightState | undefined {
  return ANNOTATION_HIGHLIGHT_KEY.getState(state);
}

/**
 * The writer's notes over the text. The marks follow the text through edits
 * (the set is mapped); setting an equal list again keeps the mapped marks.
 */
export const AnnotationHighlight = Extension.create({
  name: "annotationHighlight",

  addCommands() {
    return {
      setAnnotationHighlight:
        (options) =>
        ({ tr, dispatch }) => {
          if (dispatch) tr.setMeta(ANNOTATION_HIGHLIGHT_KEY, coerceAnnotations(options?.annotations));
          return true;
        },
      clearAnnotationHighlight:
        () =>
        ({ tr, dispatch }) => {
          if (dispatch) tr.setMeta(ANNOTATION_HIGHLIGHT_KEY, []);
          return true;
        },
    };
  },

  addProseMirrorPlugins() {
    return [
      new Plugin<AnnotationHighlightState>({
        key: ANNOTATION_HIGHLIGHT_KEY,
        state: {
          init: () => ({ annotations: [], decorations: DecorationSet.empty }),
          apply(tr, previous) {
            const asked = tr.getMeta(ANNOTATION_HIGHLIGHT_KEY) as HighlightedAnnotation[] | undefined;
            if (asked && !sameList(asked, previous.annotations)) {
              return { annotations: asked, decorations: decorate(tr.doc, asked) };
            }
            let decorations = tr.docChanged ? previous.decorations.map(tr.mapping, tr.doc) : previous.decorations;
            if (asked) {
              // The same list again: marks that followed the text stay; marks an edit or a
              // reload removed are drawn again from their stored ranges.
              const present = new Set(decorations.find().map((decoration) => (decoration.spec as { annotationId?: string }).annotationId));
              const missing = asked.filter((annotation) => !present.has(annotation.id));
              if (missing.length > 0) decorations = decorations.add(tr.doc, decorate(tr.doc, missing).find());
            }
            return decorations === previous.decorations ? previous : { ...previous, decorations };
          },
        },
        props: {
          decorations: (state) => ANNOTATION_HIGHLIGHT_KEY.getState(state)?.decorations,
        },
      }),
    ];
  },
});
