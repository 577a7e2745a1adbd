// The range an undo or a redo put back, tinted for a moment.

import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";

export const RESTORED_MS = 1400;

export const markRestored = StateEffect.define<{ from: number; to: number } | null>();
const restored = Decoration.mark({ class: "cm-penwold-restored" });

export const restoredRange = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    let next = value.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(markRestored)) next = effect.value && effect.value.to > effect.value.from ? Decoration.set([restored.range(effect.value.from, effect.value.to)]) : Decoration.none;
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});
