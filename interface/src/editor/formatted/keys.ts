import { Extension } from "@tiptap/core";

/** The editor pane's own keys: its snapshot history and the find bar. */
export interface EditorKeys {
  undo(): void;
  redo(): void;
  find?(): void;
}

export interface EditorKeysOptions {
  /** Read at each key press, so the pane may hand over new callbacks at any time. */
  keys: () => EditorKeys | null;
}

/**
 * Cmd or Ctrl + Z, Shift + Z and Y go to the pane's history, Cmd or Ctrl + F to
 * the find bar. Highest priority: checked before the framework's bindings.
 */
export const EditorKeyBindings = Extension.create<EditorKeysOptions>({
  name: "penwoldKeys",
  priority: 10000,

  addOptions() {
    return { keys: () => null };
  },

  addKeyboardShortcuts() {
    // Undo and redo are always taken: the browser's own undo would edit the page behind the editor's back.
    const history = (pick: (keys: EditorKeys) => void) => () => {
      const keys = this.options.keys();
      if (keys) pick(keys);
      return true;
    };
    return {
      "Mod-z": history((keys) => keys.undo()),
      "Mod-Shift-z": history((keys) => keys.redo()),
      "Mod-y": history((keys) => keys.redo()),
      "Mod-f": () => {
        const keys = this.options.keys();
        if (!keys?.find) return false;
        keys.find();
        return true;
      },
    };
  },
});
