// The service's news items: the banner's choice, the unread count, and the
// local effects of reading, dismissing and hiding (at once; the requests are
// sent without waiting, and the next refetch shows the service's view).

import { observable, type Observable } from "../../lib/observable";
import type { Api } from "../client/api";
import type { Announcement } from "../records/types";

/** How often the list is fetched again while the workspace is open (it also is on every window focus). */
export const NEWS_REFETCH_MS = 1_200_000;

const RANK: Record<Announcement["severity"], number> = { info: 0, warning: 1, critical: 2 };

/** The banner: an active item that is critical or not dismissed, the most severe first, then the latest. */
export function bannerOf(items: readonly Announcement[]): Announcement | null {
  const candidates = items.filter((item) => item.active && (item.severity === "critical" || !item.dismissed));
  candidates.sort((a, b) => RANK[b.severity] - RANK[a.severity] || (a.startsAt < b.startsAt ? 1 : a.startsAt > b.startsAt ? -1 : 0));
  return candidates[0] ?? null;
}

export function unreadOf(items: readonly Announcement[]): Announcement[] {
  return items.filter((item) => item.active && !item.read);
}

export interface NewsStore {
  items: Observable<Announcement[]>;
  refetch(): Promise<void>;
  /** Everything unread becomes read; sends nothing when nothing is unread. */
  markAllRead(): void;
  dismiss(id: string): void;
  hide(id: string): void;
}

export function createNewsStore(api: Pick<Api, "announcements" | "markAnnouncements">, initial: readonly Announcement[]): NewsStore {
  const items = observable<Announcement[]>([...initial]);
  const send = (action: Parameters<Api["markAnnouncements"]>[0]) => {
    api.markAnnouncements(action).catch(() => undefined);
  };
  return {
    items,
    async refetch() {
      try {
        items.set(await api.announcements());
      } catch {
        // The current list stays.
      }
    },
    markAllRead() {
      const ids = unreadOf(items.get()).map((item) => item.id);
      if (ids.length === 0) return;
      const unread = new Set(ids);
      items.set((list) => list.map((item) => (unread.has(item.id) ? { ...item, read: true } : item)));
      send({ action: "read", ids });
    },
    dismiss(id) {
      items.set((list) => list.map((item) => (item.id === id ? { ...item, dismissed: true, read: true } : item)));
      send({ action: "dismiss", id });
    },
    hide(id) {
      items.set((list) => list.filter((item) => item.id !== id));
      send({ action: "hide", id });
    },
  };
}
