import { describe, expect, it, vi } from "vitest";
import type { Announcement } from "../records/types";
import { bannerOf, createNewsStore, unreadOf } from "./news";

const item = (id: string, over: Partial<Announcement> = {}): Announcement => ({
  id,
  title: id,
  body: "",
  severity: "info",
  startsAt: "2027-01-01T00:00:00.000Z",
  active: true,
  read: false,
  dismissed: false,
  ...over,
});

describe("the banner", () => {
  it.each([
    ["nothing", [], null],
    ["a dismissed critical item stays", [item("c", { severity: "critical", dismissed: true }), item("i")], "c"],
    ["a dismissed warning gives way", [item("w", { severity: "warning", dismissed: true }), item("i")], "i"],
    [
      "of two warnings, the later start",
      [item("early", { severity: "warning", startsAt: "2027-01-01T00:00:00.000Z" }), item("late", { severity: "warning", startsAt: "2027-01-02T00:00:00.000Z" })],
      "late",
    ],
    ["the most severe before the latest", [item("new-info", { startsAt: "2027-02-01T00:00:00.000Z" }), item("old-warning", { severity: "warning" })], "old-warning"],
    ["an ended item never", [item("ended", { severity: "critical", active: false })], null],
  ] as const)("%s", (_name, items, expected) => {
    expect(bannerOf(items as readonly Announcement[])?.id ?? null).toBe(expected);
  });

  it("counts as unread only active items not read", () => {
    expect(unreadOf([item("a"), item("b", { read: true }), item("c", { active: false })]).map((i) => i.id)).toEqual(["a"]);
  });
});

describe("the news store", () => {
  const api = () => ({ announcements: vi.fn(async () => [item("fresh")]), markAnnouncements: vi.fn(async () => undefined) });

  it("marks all read at once and sends the unread ids; with nothing unread it sends nothing", () => {
    const service = api();
    const news = createNewsStore(service, [item("a"), item("b", { read: true }), item("c")]);
    news.markAllRead();
    expect(news.items.get().every((i) => i.read)).toBe(true);
    expect(service.markAnnouncements).toHaveBeenCalledWith({ action: "read", ids: ["a", "c"] });
    news.markAllRead();
    expect(service.markAnnouncements).toHaveBeenCalledTimes(1);
  });

  it("dismisses (read too) and hides at once, whatever the service answers", async () => {
    const service = { ...api(), markAnnouncements: vi.fn(async () => Promise.reject(new Error("503"))) };
    const news = createNewsStore(service, [item("a"), item("b")]);
    news.dismiss("a");
    news.hide("b");
    await Promise.resolve();
    expect(news.items.get()).toEqual([item("a", { dismissed: true, read: true })]);
    expect(service.markAnnouncements.mock.calls).toEqual([[{ action: "dismiss", id: "a" }], [{ action: "hide", id: "b" }]]);
  });

  it("a refetch replaces the list, and a failed one keeps it", async () => {
    const service = api();
    const news = createNewsStore(service, [item("old")]);
    await news.refetch();
    expect(news.items.get().map((i) => i.id)).toEqual(["fresh"]);
    service.announcements.mockRejectedValueOnce(new Error("offline"));
    await news.refetch();
    expect(news.items.get().map((i) => i.id)).toEqual(["fresh"]);
  });
});
