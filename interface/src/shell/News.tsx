// The service's news: the banner above the main pane, and the News panel
// that lists every item and marks them read.

import { plural } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef } from "react";
import { ReplyText } from "../assistant/ReplyText";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import type { Announcement } from "../workspace/records/types";
import { bannerOf, unreadOf, type NewsStore } from "../workspace/state/news";
import { useFocusTrap } from "../lib/dialogs/focusTrap";

function SeverityIcon({ severity }: { severity: Announcement["severity"] }) {
  return (
    <span className={`penwold-news-icon is-${severity}`}>
      <Icon name={severity} />
    </span>
  );
}

/** Year, abbreviated month and day in the writer's own format. */
function dateOf(startsAt: unknown, locale: string): string {
  const at = startsAt instanceof Date ? startsAt : new Date(String(startsAt));
  if (Number.isNaN(at.getTime())) return "";
  return new Intl.DateTimeFormat(locale, { year: "numeric", month: "short", day: "numeric" }).format(at);
}

export function AnnouncementBanner({ news, onOpen }: { news: NewsStore; onOpen(): void }) {
  const { t } = useLingui();
  const items = useObservable(news.items);
  const banner = bannerOf(items);
  if (!banner) return <div className="penwold-banner-slot" />;
  return (
    <div className="penwold-banner-slot">
      <div className={`penwold-banner is-${banner.severity}`} role={banner.severity === "critical" ? "alert" : "status"}>
        <SeverityIcon severity={banner.severity} />
        <button type="button" className="penwold-banner-title" onClick={onOpen}>
          {banner.title}
        </button>
        {banner.severity !== "critical" && (
          <button type="button" className="penwold-icon-button" aria-label={t`Dismiss announcement`} title={t`Dismiss announcement`} onClick={() => news.dismiss(banner.id)}>
            <Icon name="close" />
          </button>
        )}
      </div>
    </div>
  );
}

export function NewsPanel({ news, onClose }: { news: NewsStore; onClose(): void }) {
  const { t, i18n } = useLingui();
  const items = useObservable(news.items);
  const closeButton = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box);
  // Unread when the panel opened: the dots stay for this look.
  const unreadAtOpen = useRef<Set<string> | null>(null);
  if (unreadAtOpen.current === null) unreadAtOpen.current = new Set(unreadOf(items).map((item) => item.id));
  const unreadCount = unreadAtOpen.current.size;

  useEffect(() => {
    news.markAllRead();
  }, [news]);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus();
    return () => before?.focus();
  }, []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);

  const dateLine = (item: Announcement) => `${dateOf(item.startsAt, i18n.locale)}${item.active ? "" : t` · ended`}`;
  const only = items.length === 1 ? items[0]! : null;
  const title = only ? only.title : unreadCount > 0 ? plural(unreadCount, { one: "# unread", other: "# unread" }) : t`Nothing new`;

  return (
    <div className="penwold-dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={box} className="penwold-dialog penwold-news" role="dialog" aria-modal="true" aria-labelledby="penwold-news-title">
        {/* "News", "Unread" and "Close" stay English in every language. */}
        <p className="penwold-eyebrow">News</p>
        <h2 id="penwold-news-title" className="penwold-dialog-title">
          {title}
        </h2>
        {items.length === 0 ? (
          <p className="penwold-pane-note">
            <Trans>Nothing here yet.</Trans>
          </p>
        ) : only ? (
          <div className="penwold-news-item">
            <p className="penwold-news-date">{dateLine(only)}</p>
            <ReplyText text={only.body} mode="static" className="penwold-news-body" />
          </div>
        ) : (
          <ul className="penwold-news-list">
            {items.map((item) => (
              <li key={item.id} className="penwold-news-item">
                <p className="penwold-news-heading">
                  <SeverityIcon severity={item.severity} />
                  <span className="penwold-news-title">{item.title}</span>
                  {unreadAtOpen.current!.has(item.id) && <span className="penwold-news-unread" title="Unread" aria-label="Unread" />}
                </p>
                <p className="penwold-news-date">{dateLine(item)}</p>
                <ReplyText text={item.body} mode="static" className="penwold-news-body" />
                <label className="penwold-check">
                  <input type="checkbox" onChange={(event) => event.target.checked && news.hide(item.id)} />
                  <span className="penwold-check-label">
                    <Trans>Don't show again</Trans>
                  </span>
                </label>
              </li>
            ))}
          </ul>
        )}
        <div className="penwold-dialog-actions">
          {only && (
            <label className="penwold-check penwold-news-footer-check">
              <input type="checkbox" onChange={(event) => event.target.checked && news.hide(only.id)} />
              <span className="penwold-check-label">
                <Trans>Don't show again</Trans>
              </span>
            </label>
          )}
          <button ref={closeButton} type="button" className="penwold-button" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
