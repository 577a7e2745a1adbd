import { describe, expect, it, vi } from "vitest";
import { browseFontPanel, createFontWatcher, type FontHost, type LocalFontFace } from "./fonts";

const face = (postscriptName: string, weight = 400, italic = false): LocalFontFace => ({ postscriptName, styleName: "", weight, italic, stretch: "100%" });

function fakeHost() {
  const inSet = new Set<unknown>();
  const created: { family: string; descriptors: FontFaceDescriptors }[] = [];
  const host: FontHost = {
    fonts: { add: (f) => void inSet.add(f), delete: (f) => inSet.delete(f) },
    createFace: (family, _data, descriptors) => {
      created.push({ family, descriptors });
      return { family, load: async () => undefined } as unknown as FontFace;
    },
    relayout: vi.fn(),
    warn: vi.fn(),
  };
  return { host, inSet, created };
}

describe("the font watcher", () => {
  it("loads the faces of the concrete families of the stack and ignores keywords; another letter case is the same family", async () => {
    const faces: Record<string, LocalFontFace[]> = { "EB Garamond": [face("EBGaramond-Regular"), face("EBGaramond-Italic", 400, true)], Caladea: [face("Caladea-Bold", 700)] };
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
      if (command === "local_font_faces") return faces[args!.family as string] ?? [];
      return new ArrayBuffer(4);
    });
    const { host, inSet, created } = fakeHost();
    const watcher = createFontWatcher({ invoke } as never, host);
    watcher.want('"EB Garamond", Caladea, serif');
    await watcher.idle();
    expect(invoke.mock.calls.filter(([c]) => c === "local_font_faces").map(([, a]) => a)).toEqual([{ family: "EB Garamond" }, { family: "Caladea" }]);
    // The families load side by side, so only each family's own faces keep their order.
    expect(created.filter((c) => c.family === "EB Garamond").map((c) => c.descriptors)).toEqual([
      { weight: "400", style: "normal", stretch: "100%" },
      { weight: "400", style: "italic", stretch: "100%" },
    ]);
    expect(created.filter((c) => c.family === "Caladea").map((c) => c.descriptors)).toEqual([{ weight: "700", style: "normal", stretch: "100%" }]);
    expect(inSet.size).toBe(3);
    expect(host.relayout).toHaveBeenCalled();

    // The same families in other letter case load nothing again; dropping one removes its faces.
    watcher.want("'eb garamond', serif");
    await watcher.idle();
    expect(invoke.mock.calls.filter(([c]) => c === "local_font_faces")).toHaveLength(2);
    expect(watcher.registered()).toEqual(["eb garamond"]);
    expect(inSet.size).toBe(2);
  });

  it("removes the faces of a family dropped while they were still loading, and skips a face that fails", async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
      if (command === "local_font_faces") return [face("A-Regular"), face("A-Broken")];
      if (args!.postscriptName === "A-Broken") throw "the face lives in a font collection";
      await gate;
      return new ArrayBuffer(4);
    });
    const { host, inSet } = fakeHost();
    const watcher = createFontWatcher({ invoke } as never, host);
    watcher.want('"A"');
    await Promise.resolve();
    watcher.want("serif");
    release();
    await watcher.idle();
    expect(inSet.size).toBe(0);
    expect(watcher.registered()).toEqual([]);

    watcher.want('"A"');
    await watcher.idle();
    expect(inSet.size).toBe(1);
    expect(host.warn).toHaveBeenCalledWith("Could not hand A-Broken to the page", "the face lives in a font collection");
  });
});

describe("the Fonts panel bridge", () => {
  it("listens before opening the panel, hands picks on, and a cancel before the listener is in place still stops it", async () => {
    const unlisten = vi.fn(async () => undefined);
    let handler: ((event: { payload: unknown }) => void) | null = null;
    const order: string[] = [];
    const bridge = {
      listen: vi.fn(async (_event: string, h: (event: { payload: unknown }) => void) => {
        order.push("listen");
        handler = h;
        return unlisten;
      }),
      invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => void order.push(`${command} ${String(args?.family)}`)),
    };
    const picks: string[] = [];
    const stop = browseFontPanel(bridge as never, "Georgia", (family) => picks.push(family));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual(["listen", "open_font_panel Georgia"]);
    handler!({ payload: "EB Garamond" });
    expect(picks).toEqual(["EB Garamond"]);
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
    handler!({ payload: "Caladea" });
    expect(picks).toEqual(["EB Garamond"]);

    const early = browseFontPanel(bridge as never, "", () => undefined);
    early();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(unlisten).toHaveBeenCalledTimes(2);
  });
});
