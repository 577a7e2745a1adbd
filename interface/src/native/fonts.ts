// Installed fonts in the desktop window: the font watcher registers the faces
// of the families the custom font stack names with the page's font set (the
// web view does not see every installed font by itself), and the panel bridge
// opens the system Fonts panel and hands its choice to the caller.

import { concreteFamilies } from "../lib/fontStack";
import type { HostBridge } from "./host";

export const FontCommands = {
  faces: "local_font_faces",
  faceData: "local_font_face_data",
  openPanel: "open_font_panel",
} as const;
export const FontPanelPickedEvent = "font-panel-picked";

export interface LocalFontFace {
  postscriptName: string;
  styleName: string;
  weight: number;
  italic: boolean;
  stretch: string;
}

/** The font set and face constructor of the document (tests pass stand-ins). */
export interface FontHost {
  fonts: { add(face: FontFace): void; delete(face: FontFace): boolean };
  createFace(family: string, data: ArrayBuffer, descriptors: FontFaceDescriptors): FontFace;
  relayout(): void;
  warn(...parts: unknown[]): void;
}

export function documentFontHost(): FontHost {
  return {
    fonts: document.fonts as unknown as FontHost["fonts"],
    createFace: (family, data, descriptors) => new FontFace(family, data, descriptors),
    relayout: () => window.dispatchEvent(new Event("resize")),
    warn: (...parts) => console.warn(...parts),
  };
}

export interface FontWatcher {
  /** The stack wanted now ("" for none); acts only when it changed. */
  want(stack: string): void;
  /** Lower-cased families whose faces are registered. */
  registered(): string[];
  /** Resolves when no family is loading (tests). */
  idle(): Promise<void>;
}

export function createFontWatcher(bridge: Pick<HostBridge, "invoke">, host: FontHost = documentFontHost()): FontWatcher {
  const registered = new Map<string, FontFace[]>();
  const loading = new Map<string, Promise<void>>();
  let wanted = new Set<string>();
  let lastStack: string | null = null;

  const load = async (family: string) => {
    const key = family.toLowerCase();
    const added: FontFace[] = [];
    try {
      const faces = await bridge.invoke<LocalFontFace[]>(FontCommands.faces, { family });
      for (const face of Array.isArray(faces) ? faces : []) {
        if (!wanted.has(key)) break;
        try {
          const data = await bridge.invoke<ArrayBuffer>(FontCommands.faceData, { family, postscriptName: face.postscriptName });
          const fontFace = host.createFace(family, data, { weight: String(face.weight), style: face.italic ? "italic" : "normal", stretch: face.stretch });
          await fontFace.load();
          host.fonts.add(fontFace);
          added.push(fontFace);
        } catch (error) {
          host.warn(`Could not hand ${face.postscriptName} to the page`, error);
        }
      }
    } catch (error) {
      host.warn("Could not look up the font", family, error);
    }
    if (!wanted.has(key)) {
      for (const face of added) host.fonts.delete(face);
      return;
    }
    registered.set(key, added);
    if (added.length > 0) host.relayout();
  };

  return {
    want(stack) {
      if (stack === lastStack) return;
      lastStack = stack;
      const families = concreteFamilies(stack);
      wanted = new Set(families.map((f) => f.toLowerCase()));
      for (const [key, faces] of registered) {
        if (wanted.has(key)) continue;
        for (const face of faces) host.fonts.delete(face);
        registered.delete(key);
      }
      for (const family of families) {
        const key = family.toLowerCase();
        if (registered.has(key) || loading.has(key)) continue;
        const job = load(family).finally(() => loading.delete(key));
        loading.set(key, job);
      }
    },
    registered: () => [...registered.keys()],
    async idle() {
      while (loading.size > 0) await Promise.all([...loading.values()]);
    },
  };
}

/**
 * Lets the writer browse in the Fonts panel: listens for its choice, then
 * opens it on `family`. The returned function stops listening, also when
 * called before the listener was in place.
 */
export function browseFontPanel(bridge: Pick<HostBridge, "invoke" | "listen">, family: string, onPick: (family: string) => void, warn: (...parts: unknown[]) => void = console.warn): () => void {
  let cancelled = false;
  let stop: (() => Promise<void>) | null = null;
  void (async () => {
    try {
      const unlisten = await bridge.listen<string>(FontPanelPickedEvent, (event) => {
        if (!cancelled && typeof event.payload === "string") onPick(event.payload);
      });
      if (cancelled) {
        void unlisten();
        return;
      }
      stop = unlisten;
      await bridge.invoke(FontCommands.openPanel, { family });
    } catch (error) {
      warn("Could not open the Fonts panel", error);
    }
  })();
  return () => {
    cancelled = true;
    if (stop) void stop();
    stop = null;
  };
}
