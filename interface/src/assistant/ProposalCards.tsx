import { Trans, useLingui } from "@lingui/react/macro";
import { useState, type ReactNode } from "react";
import type { ResearchConfig } from "./activeConfig";
import { checkCategory } from "./conversation";

export interface ProposalRequests {
  suggest(projectId: string, suggestion: { kind: string } & Record<string, unknown>): Promise<unknown>;
  research(projectId: string, config: unknown, request: unknown): Promise<{ ok: boolean; results?: unknown; error?: { message?: string } }>;
}

export interface ProposalContext {
  projectId: string;
  documentId: string | null;
  requests: ProposalRequests;
  researchConfig(): ResearchConfig | null;
  /** A document or folder was created: reload the project (and offer to open it). */
  onCreated(createdId: string | null): void;
  onOpenDocument?(documentId: string): void;
}

type Input = Record<string, unknown>;
const text = (value: unknown) => (typeof value === "string" ? value : "");

/** One line that opens into the whole card. */
function Collapsible({ line, children, open, onToggle }: { line: ReactNode; children: ReactNode; open: boolean; onToggle(): void }) {
  return (
    <div className={`penwold-chat-proposal${open ? " is-open" : ""}`}>
      <button type="button" className="penwold-chat-proposal-line" aria-expanded={open} onClick={onToggle}>
        {line}
      </button>
      {open && <div className="penwold-chat-proposal-body">{children}</div>}
    </div>
  );
}

export function ChecklistProposal({ input, context }: { input: Input; context: ProposalContext }) {
  const { t } = useLingui();
  const [state, setState] = useState<"line" | "open" | "adding" | "added" | "dismissed">("line");
  const title = text(input.title);
  const category = checkCategory(input.category);
  const labels: Record<string, string> = {
    structure: t`Structure`,
    source: t`Source`,
    continuity: t`Continuity`,
    style: t`Style`,
    decision: t`Decision`,
    risk: t`Risk`,
  };
  if (state === "dismissed") return null;
  if (state === "added") return <p className="penwold-chat-proposal-done">{t`✓ Checklist: ${title}`}</p>;
  const add = async () => {
    setState("adding");
    try {
      await context.requests.suggest(context.projectId, { kind: "checklist", documentId: context.documentId, title, description: text(input.description), category });
      setState("added");
    } catch {
      setState("line");
    }
  };
  return (
    <Collapsible
      open={state !== "line"}
      onToggle={() => setState(state === "line" ? "open" : "line")}
      line={
        <>
          <Trans>Suggested check:</Trans> {title}
        </>
      }
    >
      <p className="penwold-ai-eyebrow">
        <Trans>Suggested check</Trans> · {labels[category]}
      </p>
      <strong>{title}</strong>
      {text(input.description) && <p>{text(input.description)}</p>}
      <div className="penwold-chat-approval-actions">
        <button type="button" className="penwold-button penwold-button-primary" disabled={state === "adding"} onClick={() => void add()}>
          <Trans>Add to checklist</Trans>
        </button>
        <button type="button" className="penwold-button" onClick={() => setState("dismissed")}>
          <Trans>Dismiss</Trans>
        </button>
      </div>
    </Collapsible>
  );
}

/** Opens an address outside the program (the host's link handling), never in this window. */
const openOutside = (event: { preventDefault(): void }, url: string) => {
  event.preventDefault();
  window.open(url, "_blank", "noopener,noreferrer");
};

interface ResearchResult {
  url: string;
  title: string;
  provider: string;
  snippet?: string;
  publishedAt?: string;
}

const readResults = (value: unknown): ResearchResult[] =>
  (Array.isArray(value) ? value : [])
    .filter((row): row is Record<string, unknown> => row !== null && typeof row === "object" && typeof (row as Input).url === "string")
    .map((row) => ({
      url: text(row.url),
      title: text(row.title) || text(row.url),
      provider: text(row.provider),
      ...(text(row.snippet) ? { snippet: text(row.snippet) } : {}),
      ...(text(row.publishedAt) ? { publishedAt: text(row.publishedAt) } : {}),
    }));

const SOURCE_TYPES = new Set(["web", "book", "article", "archive", "note", "other"]);

export function SourceCheckProposal({ input, context }: { input: Input; context: ProposalContext }) {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  const [discarded, setDiscarded] = useState(false);
  const [searching, setSearching] = useState(false);
  const [results, setResults] = useState<ResearchResult[] | null>(null);
  const [saved, setSaved] = useState<Set<string>>(new Set());
  const [note, setNote] = useState<string | null>(null);
  const question = text(input.question);
  const query = text(input.query);
  const sourceType = SOURCE_TYPES.has(text(input.sourceType)) ? text(input.sourceType) : "web";
  const request = { question, query, reason: text(input.reason), sourceType, bibliographyTitle: text(input.bibliographyTitle) || question };
  const typeLabels: Record<string, string> = { web: t`Web`, book: t`Book`, article: t`Article`, archive: t`Archive`, note: t`Note`, other: t`Other` };
  if (discarded) return null;

  const runSearch = async () => {
    const config = context.researchConfig();
    if (!config) {
      setNote(t`Configure a research provider and its API key in AI Settings before searching.`);
      return;
    }
    setSearching(true);
    setNote(null);
    try {
      const reply = await context.requests.research(context.projectId, config, request);
      if (reply.ok) setResults(readResults(reply.results));
      else setNote(t`The research search failed.`);
    } catch {
      setNote(t`The research search failed.`);
    } finally {
      setSearching(false);
    }
  };
  const save = async (result: ResearchResult) => {
    try {
      await context.requests.suggest(context.projectId, { kind: "source", documentId: context.documentId, request, result });
      setSaved((current) => new Set(current).add(result.url));
    } catch {
      setNote(t`Could not save this source.`);
    }
  };
  const count = saved.size;
  return (
    <Collapsible
      open={open}
      onToggle={() => setOpen(!open)}
      line={
        <>
          <Trans>Source check:</Trans> {question}
          {count > 0 && <span className="penwold-ai-muted"> · {count}</span>}
        </>
      }
    >
      <p className="penwold-ai-eyebrow">
        <Trans>Source check</Trans> · {typeLabels[sourceType]}
      </p>
      <strong>
        <Trans>Research needed</Trans>
      </strong>
      {request.reason && <p>{request.reason}</p>}
      <p className="penwold-ai-eyebrow">
        <Trans>Search query</Trans>
      </p>
      <p>{query}</p>
      <div className="penwold-chat-approval-actions">
        <button type="button" className="penwold-button penwold-button-primary" disabled={searching} onClick={() => void runSearch()}>
          {searching ? <Trans>Searching...</Trans> : <Trans>Search sources</Trans>}
        </button>
        <button type="button" className="penwold-button" onClick={() => setDiscarded(true)}>
          <Trans>Discard</Trans>
        </button>
      </div>
      {note && (
        <p className="penwold-ai-note" role="alert">
          {note}
        </p>
      )}
      {results && (
        <>
          <p className="penwold-ai-eyebrow">
            <Trans>Results</Trans>
          </p>
          <ul className="penwold-chat-results">
            {results.map((result) => (
              <li key={result.url}>
                <a href={result.url} target="_blank" rel="noreferrer noopener" onClick={(event) => openOutside(event, result.url)}>
                  {result.title}
                </a>
                {result.provider && <span className="penwold-ai-muted"> · {result.provider}</span>}
                {result.snippet && <p className="penwold-chat-result-snippet">{result.snippet}</p>}
                <span className="penwold-ai-muted">{result.publishedAt ?? result.url}</span>
                <div className="penwold-chat-approval-actions">
                  <a className="penwold-button" href={result.url} target="_blank" rel="noreferrer noopener" onClick={(event) => openOutside(event, result.url)}>
                    <Trans>Open</Trans>
                  </a>
                  {saved.has(result.url) ? (
                    <span>
                      <Trans>Saved</Trans>
                    </span>
                  ) : (
                    <button type="button" className="penwold-button" onClick={() => void save(result)}>
                      <Trans>Add source</Trans>
                    </button>
                  )}
                </div>
              </li>
            ))}
          </ul>
        </>
      )}
    </Collapsible>
  );
}

/** The id of a created node, in whichever of the usual shapes the service gives it. */
export function createdId(created: unknown): string | null {
  if (typeof created === "string" && created !== "") return created;
  if (created !== null && typeof created === "object") {
    const body = created as Input;
    if (typeof body.id === "string" && body.id !== "") return body.id;
    if (body.node !== null && typeof body.node === "object" && typeof (body.node as Input).id === "string") return (body.node as Input).id as string;
  }
  return null;
}

export function DocumentProposal({ input, context }: { input: Input; context: ProposalContext }) {
  const { t } = useLingui();
  const [state, setState] = useState<"line" | "open" | "creating" | "dismissed">("line");
  const [created, setCreated] = useState<{ id: string | null } | null>(null);
  const [failed, setFailed] = useState(false);
  const folder = input.kind === "folder";
  const title = text(input.title);
  const markdown = text(input.markdown);
  if (state === "dismissed") return null;
  if (created) {
    const line = folder ? t`✓ Created folder: ${title}` : t`✓ Created document: ${title}`;
    const id = created.id;
    return !folder && id && context.onOpenDocument ? (
      <button type="button" className="penwold-chat-proposal-done penwold-link-button" onClick={() => context.onOpenDocument?.(id)}>
        {line}
      </button>
    ) : (
      <p className="penwold-chat-proposal-done">{line}</p>
    );
  }
  const create = async () => {
    setState("creating");
    setFailed(false);
    try {
      const reply = await context.requests.suggest(context.projectId, { kind: "document", nodeKind: folder ? "folder" : "document", parentId: text(input.parentId) || null, title, markdown });
      const id = createdId(reply);
      context.onCreated(id);
      setCreated({ id });
    } catch {
      setFailed(true);
      setState("open");
    }
  };
  return (
    <Collapsible
      open={state !== "line"}
      onToggle={() => setState(state === "line" ? "open" : "line")}
      line={
        <>
          {folder ? <Trans>Suggested folder:</Trans> : <Trans>Suggested document:</Trans>} {title}
        </>
      }
    >
      <p className="penwold-ai-eyebrow">{folder ? <Trans>Folder</Trans> : <Trans>Document</Trans>}</p>
      <strong>{title}</strong>
      {markdown ? (
        <pre className="penwold-chat-proposal-markdown">{markdown}</pre>
      ) : (
        <p className="penwold-ai-muted">
          <Trans>The document starts empty.</Trans>
        </p>
      )}
      {failed && (
        <p className="penwold-ai-note" role="alert">
          <Trans>Could not create it.</Trans>
        </p>
      )}
      <div className="penwold-chat-approval-actions">
        <button type="button" className="penwold-button penwold-button-primary" disabled={state === "creating"} onClick={() => void create()}>
          {state === "creating" ? <Trans>Creating…</Trans> : <Trans>Create</Trans>}
        </button>
        <button type="button" className="penwold-button" onClick={() => setState("dismissed")}>
          <Trans>Dismiss</Trans>
        </button>
      </div>
    </Collapsible>
  );
}

export function ScanOffer({ onLaunch }: { onLaunch(): void }) {
  const [state, setState] = useState<"offered" | "requested" | "declined">("offered");
  if (state === "declined") return null;
  if (state === "requested")
    return (
      <p className="penwold-chat-proposal-done">
        <Trans>✓ Scan requested</Trans>
      </p>
    );
  return (
    <div className="penwold-chat-approval">
      <strong>
        <Trans>Scan this document</Trans>
      </strong>
      <p>
        <Trans>Penwold will read the whole document and refresh the project memory, then report what changed. If it has a cost, you confirm it before the scan runs.</Trans>
      </p>
      <div className="penwold-chat-approval-actions">
        <button
          type="button"
          className="penwold-button penwold-button-primary"
          onClick={() => {
            onLaunch();
            setState("requested");
          }}
        >
          <Trans>Launch scan</Trans>
        </button>
        <button type="button" className="penwold-button" onClick={() => setState("declined")}>
          <Trans>Not now</Trans>
        </button>
      </div>
    </div>
  );
}
