import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { dialogs } from "../lib/dialogs/dialogService";
import { listDate, markMatches, readHits, readThreads, type ConversationThread, type ThreadSearchHit } from "./conversation";

export interface ConversationListRequests {
  chatThreads(projectId: string): Promise<unknown>;
  chatSearch(projectId: string, q: string, signal?: AbortSignal): Promise<unknown>;
  renameThread(threadId: string, title: string): Promise<void>;
  deleteThread(threadId: string): Promise<void>;
}

export interface ConversationListProps {
  projectId: string;
  requests: ConversationListRequests;
  /** Opens a conversation, revealing one of its messages when given. */
  onOpen(threadId: string, messageId?: string): void;
  onRenamed(threadId: string, title: string): void;
  onDeleted(threadId: string): void;
}

/** How long the search waits after the last keystroke before it asks the service. */
export const SEARCH_DELAY_MS = 220;

type Listing = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; threads: ConversationThread[] };
type Search = { kind: "idle" } | { kind: "searching" } | { kind: "ready"; hits: ThreadSearchHit[] };

/** The "Conversations" menu: the project's saved conversations, their search, renaming and deleting. */
export function ConversationList({ projectId, requests, onOpen, onRenamed, onDeleted }: ConversationListProps) {
  const { t } = useLingui();
  const [listing, setListing] = useState<Listing>({ kind: "loading" });
  const [query, setQuery] = useState("");
  const [search, setSearch] = useState<Search>({ kind: "idle" });
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    requests.chatThreads(projectId).then(
      (reply) => live && setListing({ kind: "ready", threads: readThreads(reply) }),
      () => live && setListing({ kind: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [projectId, requests]);

  // Only the latest query counts: each keystroke cancels the one before.
  useEffect(() => {
    const q = query.trim();
    if (q === "") {
      setSearch({ kind: "idle" });
      return;
    }
    setSearch({ kind: "searching" });
    const abort = new AbortController();
    const timer = setTimeout(() => {
      requests.chatSearch(projectId, q, abort.signal).then(
        (reply) => !abort.signal.aborted && setSearch({ kind: "ready", hits: readHits(reply) }),
        () => !abort.signal.aborted && setSearch({ kind: "ready", hits: [] }),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      abort.abort();
    };
  }, [query, projectId, requests]);

  const rename = async (thread: ConversationThread, title: string) => {
    const next = title.trim();
    if (next === "" || next === thread.title) return;
    try {
      await requests.renameThread(thread.id, next);
      setFailure(null);
      setListing((current) => (current.kind === "ready" ? { kind: "ready", threads: current.threads.map((row) => (row.id === thread.id ? { ...row, title: next } : row)) } : current));
      onRenamed(thread.id, next);
    } catch {
      setFailure(t`Could not rename this conversation.`);
    }
  };

  const remove = async (thread: ConversationThread) => {
    const title = thread.title;
    const yes = await dialogs.confirm({ title: t`Delete "${title}"?`, description: t`Its messages are removed too.`, confirmLabel: t`Delete`, destructive: true });
    if (!yes) return;
    try {
      await requests.deleteThread(thread.id);
      setFailure(null);
      setListing((current) => (current.kind === "ready" ? { kind: "ready", threads: current.threads.filter((row) => row.id !== thread.id) } : current));
      onDeleted(thread.id);
    } catch {
      setFailure(t`Could not delete this conversation.`);
    }
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setQuery("");
    }
  };

  return (
    <div className="penwold-chat-threads" role="dialog" aria-label={t`Conversations`}>
      <input type="search" className="penwold-chat-threads-search" placeholder={t`Search conversations`} aria-label={t`Search conversations`} value={query} onChange={(event) => setQuery(event.target.value)} onKeyDown={onSearchKey} />
      {failure && (
        <p className="penwold-chat-threads-note" role="alert">
          {failure}
        </p>
      )}
      {search.kind === "searching" && (
        <p className="penwold-chat-threads-note" role="status">
          <Trans>Searching…</Trans>
        </p>
      )}
      {search.kind === "ready" &&
        (search.hits.length === 0 ? (
          <p className="penwold-chat-threads-note">
            <Trans>No matches.</Trans>
          </p>
        ) : (
          <ul className="penwold-chat-threads-list" aria-label={t`Search results`}>
            {search.hits.map((hit) => (
              <li key={hit.threadId}>
                <button type="button" className="penwold-chat-thread-open" onClick={() => onOpen(hit.threadId, hit.matchMessageId)}>
                  <span className="penwold-chat-thread-title">{hit.title}</span>
                  <span className="penwold-chat-thread-snippet">
                    {hit.snippet === "" ? (
                      <Trans>Title match</Trans>
                    ) : (
                      markMatches(hit.snippet, query).map((run, index) => (run.marked ? <mark key={index}>{run.text}</mark> : <span key={index}>{run.text}</span>))
                    )}
                  </span>
                  <span className="penwold-chat-thread-date">
                    {listDate(hit.updatedAt)}
                    <Trans> · {hit.matchCount} matches</Trans>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        ))}
      {search.kind === "idle" && (
        <>
          {listing.kind === "loading" && (
            <ul className="penwold-chat-threads-list" aria-busy="true">
              {[0, 1, 2].map((row) => (
                <li key={row} className="penwold-chat-thread-placeholder">
                  <Trans>Loading conversations</Trans>
                </li>
              ))}
            </ul>
          )}
          {listing.kind === "failed" && (
            <p className="penwold-chat-threads-note" role="alert">
              <Trans>Could not load conversations.</Trans>
            </p>
          )}
          {listing.kind === "ready" && listing.threads.length === 0 && (
            <p className="penwold-chat-threads-note">
              <Trans>No conversations yet.</Trans>
            </p>
          )}
          {listing.kind === "ready" && listing.threads.length > 0 && (
            <ul className="penwold-chat-threads-list" aria-label={t`Conversations`}>
              {listing.threads.map((thread) => (
                <ThreadRow key={thread.id} thread={thread} onOpen={() => onOpen(thread.id)} onRename={(title) => void rename(thread, title)} onDelete={() => void remove(thread)} />
              ))}
            </ul>
          )}
        </>
      )}
    </div>
  );
}

function ThreadRow({ thread, onOpen, onRename, onDelete }: { thread: ConversationThread; onOpen(): void; onRename(title: string): void; onDelete(): void }) {
  const { t } = useLingui();
  const [editing, setEditing] = useState(false);
  const cancelled = useRef(false);
  const count = thread.messageCount;
  if (editing)
    return (
      <li className="penwold-chat-thread is-editing">
        <input
          className="penwold-chat-thread-rename"
          aria-label={t`Rename`}
          defaultValue={thread.title}
          autoFocus
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              event.currentTarget.blur();
            } else if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              cancelled.current = true;
              event.currentTarget.blur();
            }
          }}
          onBlur={(event) => {
            const title = event.currentTarget.value;
            setEditing(false);
            if (!cancelled.current) onRename(title);
            cancelled.current = false;
          }}
        />
      </li>
    );
  return (
    <li className="penwold-chat-thread">
      <button type="button" className="penwold-chat-thread-open" onClick={onOpen}>
        <span className="penwold-chat-thread-title">{thread.title}</span>
        <span className="penwold-chat-thread-date">
          {listDate(thread.updatedAt)}
          <Trans> · {count} messages</Trans>
        </span>
      </button>
      <span className="penwold-chat-thread-actions">
        <button type="button" className="penwold-link-button" onClick={() => setEditing(true)}>
          <Trans>Rename</Trans>
        </button>
        <button type="button" className="penwold-link-button" onClick={onDelete}>
          <Trans>Delete</Trans>
        </button>
      </span>
    </li>
  );
}
