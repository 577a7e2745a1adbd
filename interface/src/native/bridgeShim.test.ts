// The host's bridge shim (host/src/bridge/bridge_shim.js), loaded as the web
// view loads it, over a fake transport that stands in for
// window.webkit.messageHandlers.penwold.

import { beforeAll, describe, expect, it } from "vitest";
import shimSource from "../../../host/src/bridge/bridge_shim.js?raw";

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: unknown) => void, options?: { target?: string }): Promise<() => Promise<unknown>>;
  Channel: new (handler?: (message: unknown) => void) => { id: number };
  isDragRegion(element: Element): boolean;
  __runCallback(id: number, payload: unknown): void;
  __channelMessage(id: number, payload: unknown): void;
}

interface Posted {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (message: Posted) => unknown;

// A window of its own for every test: the shim defines a permanent global.
function loadShim(answer: Answer = () => JSON.stringify({ ok: null })) {
  const posted: Posted[] = [];
  const fakeWindow = new EventTarget() as EventTarget & { webkit: unknown; __PENWOLD__?: Bridge };
  fakeWindow.webkit = {
    messageHandlers: {
      penwold: {
        postMessage(text: string) {
          // Every message carries the frame key the host fills in when it
          // installs the shim; here it is still the placeholder.
          const { key, ...message } = JSON.parse(text) as Posted & { key?: unknown };
          if (key !== "@@PENWOLD_FRAME_KEY@@") throw new Error("a message without the frame key");
          posted.push(message);
          return answer(message);
        },
      },
    },
  };
  new Function("window", shimSource)(fakeWindow);
  return { bridge: fakeWindow.__PENWOLD__ as Bridge, posted };
}

describe("invoke", () => {
  const cases: { name: string; reply: () => unknown; resolves?: unknown; rejects?: string }[] = [
    { name: "resolves with the JSON value", reply: () => JSON.stringify({ ok: { a: [1, "b"] } }), resolves: { a: [1, "b"] } },
    { name: "resolves with null", reply: () => JSON.stringify({ ok: null }), resolves: null },
    { name: "rejects with the command's error text", reply: () => JSON.stringify({ err: "unknown command `x`" }), rejects: "unknown command `x`" },
    { name: "rejects with the transport's error as text", reply: () => Promise.reject(new Error("the handler went away")), rejects: "the handler went away" },
    { name: "rejects an unreadable reply", reply: () => "{not json", rejects: "the host sent an unreadable reply" },
    { name: "rejects a reply with neither ok nor err", reply: () => JSON.stringify({ value: 1 }), rejects: "the host sent an unreadable reply" },
    { name: "rejects bytes that are not base64", reply: () => JSON.stringify({ bin: "%%%" }), rejects: "the host sent unreadable bytes" },
  ];
  for (const entry of cases) {
    it(entry.name, async () => {
      const { bridge } = loadShim(() => Promise.resolve(entry.reply()));
      const result = bridge.invoke("cmd", {});
      if (entry.rejects !== undefined) await expect(result).rejects.toBe(entry.rejects);
      else await expect(result).resolves.toEqual(entry.resolves);
    });
  }

  it("resolves binary replies as an ArrayBuffer holding exactly the bytes", async () => {
    const backing = new Uint8Array([9, 9, 1, 2, 3, 9]);
    const replies: unknown[] = [JSON.stringify({ bin: btoa("\x01\x02\x03") }), new Uint8Array([1, 2, 3]).buffer, backing.subarray(2, 5)];
    for (const reply of replies) {
      const { bridge } = loadShim(() => Promise.resolve(reply));
      const value = await bridge.invoke("test_binary_reply");
      expect(value).toBeInstanceOf(ArrayBuffer);
      expect(Array.from(new Uint8Array(value as ArrayBuffer))).toEqual([1, 2, 3]);
    }
  });

  it("sends the command name with the arguments, channels as their marker", async () => {
    const { bridge, posted } = loadShim();
    const channel = new bridge.Channel(() => undefined);
    await bridge.invoke("updater_install", { rid: 4, onEvent: channel });
    await bridge.invoke("no_args");
    expect(posted).toEqual([
      { cmd: "updater_install", args: { rid: 4, onEvent: `__CHANNEL__:${channel.id}` } },
      { cmd: "no_args", args: {} },
    ]);
  });

  it("rejects without a transport", async () => {
    const fakeWindow = new EventTarget() as EventTarget & { __PENWOLD__?: Bridge };
    new Function("window", shimSource)(fakeWindow);
    await expect((fakeWindow.__PENWOLD__ as Bridge).invoke("x")).rejects.toBe("the host bridge is not available");
  });
});

describe("channels", () => {
  const orders: { name: string; arrivals: number[]; endAt: number }[] = [
    { name: "in order", arrivals: [0, 1, 2, 3], endAt: 3 },
    { name: "reversed", arrivals: [3, 2, 1, 0], endAt: 3 },
    { name: "end first", arrivals: [2, 0, 1], endAt: 2 },
    { name: "gaps filled late", arrivals: [1, 4, 0, 3, 2], endAt: 4 },
    { name: "duplicates ignored", arrivals: [0, 0, 2, 1, 1, 3], endAt: 3 },
  ];
  for (const order of orders) {
    it(`delivers strictly by index: ${order.name}`, () => {
      const { bridge } = loadShim();
      const seen: unknown[] = [];
      const channel = new bridge.Channel((message) => seen.push(message));
      const expected: string[] = [];
      for (let index = 0; index < order.endAt; index += 1) expected.push(`m${index}`);
      let firstMissingIndex = 0;
      const delivered = new Set<number>();
      for (const index of order.arrivals) {
        const payload = index === order.endAt ? { index, end: true } : { index, message: `m${index}` };
        bridge.__channelMessage(channel.id, payload);
        delivered.add(index);
        while (delivered.has(firstMissingIndex)) firstMissingIndex += 1;
        // Nothing after a gap is ever handed over early.
        expect(seen).toEqual(expected.slice(0, Math.min(firstMissingIndex, order.endAt)));
      }
      expect(seen).toEqual(expected);
    });
  }

  it("releases the callback after the end marker", () => {
    const { bridge } = loadShim();
    const seen: unknown[] = [];
    const channel = new bridge.Channel((message) => seen.push(message));
    bridge.__channelMessage(channel.id, { index: 0, message: "a" });
    bridge.__channelMessage(channel.id, { index: 1, end: true });
    bridge.__channelMessage(channel.id, { index: 2, message: "late" });
    bridge.__runCallback(channel.id, { index: 2, message: "late" });
    expect(seen).toEqual(["a"]);
  });

  it("keeps the callback while the end marker waits for a gap", () => {
    const { bridge } = loadShim();
    const seen: unknown[] = [];
    const channel = new bridge.Channel((message) => seen.push(message));
    bridge.__channelMessage(channel.id, { index: 1, end: true });
    bridge.__channelMessage(channel.id, { index: 0, message: "first" });
    expect(seen).toEqual(["first"]);
  });
});

describe("events", () => {
  it("delivers to the listener and stops after unlisten", async () => {
    let handler = 0;
    const { bridge, posted } = loadShim((message) => {
      if (message.cmd === "event_listen") handler = message.args.handler as number;
      return JSON.stringify({ ok: message.cmd === "event_listen" ? 17 : null });
    });
    const seen: unknown[] = [];
    const stop = await bridge.listen("font-panel-picked", (event) => seen.push(event));
    expect(posted[0]).toEqual({ cmd: "event_listen", args: { event: "font-panel-picked", target: "*", handler } });
    bridge.__runCallback(handler, { event: "font-panel-picked", id: 17, payload: "Garamond" });
    await stop();
    expect(posted[1]).toEqual({ cmd: "event_unlisten", args: { event: "font-panel-picked", eventId: 17 } });
    bridge.__runCallback(handler, { event: "font-panel-picked", id: 17, payload: "Bembo" });
    expect(seen).toEqual([{ event: "font-panel-picked", id: 17, payload: "Garamond" }]);
  });
});

describe("window drag regions", () => {
  let bridge: Bridge;
  const posted: string[] = [];
  beforeAll(() => {
    // Here the shim lives in the page's real window, as in the web view.
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: {
        penwold: {
          postMessage(text: string) {
            posted.push((JSON.parse(text) as Posted).cmd);
            return Promise.resolve(JSON.stringify({ ok: null }));
          },
        },
      },
    };
    new Function("window", shimSource)(window);
    bridge = (window as unknown as { __PENWOLD__: Bridge }).__PENWOLD__;
  });

  const cases: { name: string; html: string; drags: boolean }[] = [
    { name: "a bare region itself", html: `<header data-window-drag-region id="t"></header>`, drags: true },
    { name: "inside a bare region", html: `<header data-window-drag-region><span id="t">x</span></header>`, drags: false },
    { name: "inside a deep region", html: `<header data-window-drag-region="deep"><div><span id="t">x</span></div></header>`, drags: true },
    { name: "a button in a deep region", html: `<header data-window-drag-region="deep"><button id="t">x</button></header>`, drags: false },
    { name: "text inside a button in a deep region", html: `<header data-window-drag-region="deep"><button><b id="t">x</b></button></header>`, drags: false },
    { name: "a link in a deep region", html: `<header data-window-drag-region="deep"><a href="#" id="t">x</a></header>`, drags: false },
    { name: "an input in a deep region", html: `<header data-window-drag-region="deep"><input id="t"></header>`, drags: false },
    { name: "editable text in a deep region", html: `<header data-window-drag-region="deep"><div contenteditable="true" id="t"></div></header>`, drags: false },
    { name: "a tab index in a deep region", html: `<header data-window-drag-region="deep"><div tabindex="0" id="t"></div></header>`, drags: false },
    { name: "an interactive role in a deep region", html: `<header data-window-drag-region="deep"><div role="button" id="t"></div></header>`, drags: false },
    { name: "a decorative role in a deep region", html: `<header data-window-drag-region="deep"><div role="presentation" id="t"></div></header>`, drags: true },
    { name: "a button that carries the attribute", html: `<button data-window-drag-region id="t">x</button>`, drags: true },
    { name: "a region inside a button", html: `<button><span data-window-drag-region id="t">x</span></button>`, drags: true },
    { name: "a deep region inside a bare one", html: `<header data-window-drag-region><div data-window-drag-region="deep"><i id="t"></i></div></header>`, drags: true },
    { name: "no region at all", html: `<main><p id="t">x</p></main>`, drags: false },
  ];
  for (const entry of cases) {
    it(`${entry.drags ? "drags" : "does not drag"}: ${entry.name}`, () => {
      document.body.innerHTML = entry.html;
      expect(bridge.isDragRegion(document.getElementById("t") as Element)).toBe(entry.drags);
    });
  }

  it("a press starts the move, a double click maximises, other buttons do nothing", () => {
    document.body.innerHTML = `<header data-window-drag-region="deep"><span id="t">Title</span></header>`;
    const target = document.getElementById("t") as Element;
    posted.length = 0;
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 2 }));
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2, detail: 1 }));
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1 }));
    expect(posted).toEqual(["window_start_drag", "window_toggle_maximize"]);
  });
});
