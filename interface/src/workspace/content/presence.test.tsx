import { I18nProvider } from "@lingui/react";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { i18n } from "../../catalog/i18n";
import type { ConnectorActivity } from "../records/types";
import { PresenceNotice } from "./PresenceNotice";
import { createPresence, PRESENCE_TICK_MS, PRESENCE_WINDOW_MS, presenceShown } from "./presence";
import type { Timers } from "../../lib/timers";

const READ = Date.parse("2026-03-01T10:00:00Z");
const at = (ms: number) => new Date(READ + ms);

describe("when the notice shows", () => {
  it.each<[string, ConnectorActivity | null, number, number | null, boolean]>([
    ["right after the read", { lastReadAt: at(0) }, READ, null, true],
    ["exactly five minutes after", { lastReadAt: at(0) }, READ + PRESENCE_WINDOW_MS, null, true],
    ["one millisecond past five minutes", { lastReadAt: at(0) }, READ + PRESENCE_WINDOW_MS + 1, null, false],
    ["a read in the future", { lastReadAt: at(1000) }, READ, null, false],
    ["a write earlier than the read", { lastReadAt: at(0), lastWriteAt: at(-1) }, READ, null, true],
    ["a write at the read", { lastReadAt: at(0), lastWriteAt: at(0) }, READ, null, false],
    ["a write after the read", { lastReadAt: at(0), lastWriteAt: at(1) }, READ, null, false],
    ["no read", { lastWriteAt: at(-1) }, READ, null, false],
    ["this read dismissed", { lastReadAt: at(0) }, READ, READ, false],
    ["an earlier read dismissed", { lastReadAt: at(0) }, READ, READ - 60_000, true],
    ["no activity", null, READ, null, false],
  ])("%s", (_, activity, now, dismissed, expected) => {
    expect(presenceShown(activity, now, dismissed)).toBe(expected);
  });
});

function clock() {
  let now = READ;
  const runs = new Map<number, () => void>();
  let next = 1;
  const timers: Timers = {
    now: () => now,
    setInterval: (run) => (runs.set(next, run), next++),
    clearInterval: (h) => runs.delete(h as number),
  };
  return {
    timers,
    runs,
    advance(ms: number) {
      now += ms;
      for (const run of [...runs.values()]) run();
    },
  };
}

describe("the notice over time", () => {
  it("goes at the first tick more than five minutes after the read, and the tick stops without an activity", () => {
    const c = clock();
    const presence = createPresence(c.timers);
    presence.watch({ client: "Claude", lastReadAt: at(0) });
    expect(presence.shown()).toBe(true);
    for (let i = 0; i < PRESENCE_WINDOW_MS / PRESENCE_TICK_MS; i += 1) c.advance(PRESENCE_TICK_MS);
    expect(presence.shown()).toBe(true); // the tick at exactly five minutes
    c.advance(PRESENCE_TICK_MS);
    expect(presence.shown()).toBe(false);
    presence.watch(null);
    expect(c.runs.size).toBe(0);
  });

  it("a click dismisses it until a different read arrives; the name falls back to an assistant", () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const c = clock();
    const container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    const show = (activity: ConnectorActivity) =>
      act(() =>
        root.render(
          <I18nProvider i18n={i18n}>
            <PresenceNotice activity={activity} timers={c.timers} />
          </I18nProvider>,
        ),
      );
    show({ lastReadAt: at(0) });
    const notice = container.querySelector("button")!;
    expect(notice.textContent).toBe("An assistant is working here");
    expect(notice.getAttribute("title")).toBe("Nothing is locked — if you both write, Penwold keeps both versions. Click to dismiss.");
    expect(notice.querySelector(".penwold-presence-dot")).not.toBeNull();
    act(() => notice.click());
    expect(container.querySelector("button")).toBeNull();
    show({ lastReadAt: at(0) }); // the same read again: still dismissed
    expect(container.querySelector("button")).toBeNull();
    act(() => c.advance(PRESENCE_TICK_MS));
    show({ client: "Claude", lastReadAt: at(PRESENCE_TICK_MS) });
    expect(container.querySelector("button")?.textContent).toBe("Claude is working here");
    act(() => root.unmount());
    expect(c.runs.size).toBe(0);
    container.remove();
  });
});
