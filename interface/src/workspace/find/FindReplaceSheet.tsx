// The project-wide "Find & replace" sheet: a scope, a query with the case
// option, the service's matches with their context, opening one in the
// editor, and one replace across every document with matches.

import { plural } from "@lingui/core/macro";
import { useLingui } from "@lingui/react/macro";
import { useEffect, useMemo, useRef, useState } from "react";
import { isApiError } from "../../session/apiError";
import type { ContentRequests } from "../client/contentApi";
import type { DocumentNode, Project } from "../records/types";
import type { SaveStatusStore } from "../state/saveStatus";
import { availableScope, documentsInScope, type FindScope } from "./scope";
import "./find.css";

export const FIND_OCCURRENCE_LIMIT = 50;
export const FIND_DELAY_MS = 250;
export const DOCUMENTS_REPLACED_EVENT = "penwold:documents-replaced";

export interface Occurrence {
  id: string;
  excerpt: string;
  ordinal: number;
  previewBefore: string;
  previewMatch: string;
  previewAfter: string;
}

export interface OccurrenceRequest {
  documentId: string;
  excerpt: string;
  query: string;
  ordinal: number;
  caseSensitive: boolean;
}

export interface FindReplaceSheetProps {
  open: boolean;
  project: Project | null;
  selectedFolderId: string | null;
  selectedDocumentIds: readonly string[];
  api: Pick<ContentRequests, "findInDocuments" | "replaceInDocuments">;
  confirm(request: { title: string; description?: string; confirmLabel?: string; destructive?: boolean }): Promise<boolean>;
  status: SaveStatusStore;
  log(line: string, error?: unknown): void;
  onOpenChange(open: boolean): void;
  onOpenOccurrence(request: OccurrenceRequest): void;
  onChanged(): void | Promise<void>;
}

interface Result {
  document: DocumentNode;
  total: number;
  occurrences: Occurrence[];
}

function isoTime(value: Date | string): string {
  const time = value instanceof Date ? value : new Date(value);
  return Number.isNaN(time.getTime()) ? String(value) : time.toISOString();
}

function occurrencesOf(list: unknown[]): Occurrence[] {
  return list.filter((o): o is Occurrence => typeof o === "object" && o !== null && typeof (o as Occurrence).previewMatch === "string");
}

export function FindReplaceSheet(props: FindReplaceSheetProps) {
  const { t } = useLingui();
  const [chosen, setScope] = useState<FindScope>("project");
  const [query, setQuery] = useState("");
  const [replacement, setReplacement] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [results, setResults] = useState<Result[] | null>(null);
  const [replacing, setReplacing] = useState(false);
  // Bumped to search again with the same inputs (after a refused replace).
  const [searchRound, setSearchRound] = useState(0);
  const sequence = useRef(0);
  const live = useRef(props);
  live.current = props;

  const scope = availableScope(chosen, props.selectedFolderId, props.selectedDocumentIds);
  const inScope = useMemo(
    () => documentsInScope(props.project, scope, props.selectedFolderId, props.selectedDocumentIds),
    [props.project, scope, props.selectedFolderId, props.selectedDocumentIds],
  );
  const scopeKey = inScope.map((node) => node.id).join(",");
  const trimmed = query.trim();
  const projectId = props.project?.id ?? null;

  useEffect(() => {
    if (!props.open) return;
    const serial = ++sequence.current;
    if (!projectId || trimmed === "" || scopeKey === "") {
      setResults([]);
      return;
    }
    const timer = setTimeout(() => {
      const documents = inScopeRef.current;
      live.current.api
        .findInDocuments({ projectId, documentIds: documents.map((node) => node.id), query: trimmed, caseSensitive })
        .then((reply) => {
          if (serial !== sequence.current) return;
          const byId = new Map(documents.map((node) => [node.id, node]));
          const next: Result[] = [];
          for (const row of reply) {
            const document = byId.get(row.documentId);
            if (document) next.push({ document, total: row.total, occurrences: occurrencesOf(row.occurrences) });
          }
          setResults(next);
        })
        .catch((error: unknown) => {
          if (serial !== sequence.current) return;
          live.current.log("Could not search the project", error);
          setResults([]);
        });
    }, FIND_DELAY_MS);
    return () => clearTimeout(timer);
  }, [props.open, projectId, trimmed, caseSensitive, scopeKey, searchRound]);
  const inScopeRef = useRef(inScope);
  inScopeRef.current = inScope;

  const shown = results ?? [];
  const totalMatches = shown.reduce((sum, result) => sum + result.total, 0);
  const withResults = shown.filter((result) => result.total > 0);

  const replaceAll = async () => {
    if (!projectId || trimmed === "" || totalMatches === 0 || replacing) return;
    const count = withResults.length;
    const ok = await props.confirm({
      title: plural(totalMatches, { one: "Replace # match?", other: "Replace # matches?" }),
      description: plural(count, { one: "The text is replaced in # document. This cannot be undone.", other: "The text is replaced in # documents. This cannot be undone." }),
      confirmLabel: t`Replace all`,
      destructive: true,
    });
    if (!ok) return;
    setReplacing(true);
    props.status.report("saving", "document", t`Replacing text...`);
    try {
      const reply = await props.api.replaceInDocuments({
        projectId,
        documentIds: withResults.map((result) => result.document.id),
        query: trimmed,
        replacement,
        caseSensitive,
        // The revision each document had when it was searched: one changed since is not replaced blindly.
        expectedUpdatedAt: Object.fromEntries(withResults.map((result) => [result.document.id, isoTime(result.document.updatedAt)])),
      });
      window.dispatchEvent(new CustomEvent(DOCUMENTS_REPLACED_EVENT, { detail: { documents: reply.updatedDocuments } }));
      await props.onChanged();
      const replaced = reply.replacedMatches;
      props.status.report("saved", "document", plural(replaced, { one: "Replaced # match", other: "Replaced # matches" }));
      setResults([]);
      sequence.current += 1;
    } catch (error) {
      props.log("Could not replace text", error);
      if (isApiError(error) && error.status === 409) {
        // Nothing was replaced: the writer sees the matches as they stand now and can replace again.
        props.status.report("error", "document", t`Document changed elsewhere.`);
        await Promise.resolve(props.onChanged()).catch(() => undefined);
        setSearchRound((round) => round + 1);
      } else {
        props.status.report("error", "document", t`Could not replace text`);
      }
    } finally {
      setReplacing(false);
    }
  };

  if (!props.open) return null;
  const documentsWithResults = withResults.length;
  const summary =
    trimmed !== ""
      ? t`${plural(totalMatches, { one: "# match", other: "# matches" })} in ${plural(documentsWithResults, { one: "# document", other: "# documents" })}`
      : plural(inScope.length, { one: "# document in scope", other: "# documents in scope" });

  let list;
  if (!props.project) list = <p className="penwold-find-sheet-empty">{t`Select a project to search.`}</p>;
  else if (trimmed === "") list = <p className="penwold-find-sheet-empty">{t`Type something to find matching documents.`}</p>;
  else if (results === null) list = <p className="penwold-find-sheet-empty">{t`Searching...`}</p>;
  else if (withResults.length === 0) list = <p className="penwold-find-sheet-empty">{t`No matches in this scope.`}</p>;
  else {
    list = withResults.map((result) => (
      <section key={result.document.id} className="penwold-find-sheet-document">
        <h3>
          {result.document.title} <span className="penwold-find-sheet-total">{result.total}</span>
        </h3>
        {result.occurrences.slice(0, FIND_OCCURRENCE_LIMIT).map((occurrence) => (
          <button
            key={occurrence.id}
            type="button"
            className="penwold-find-sheet-occurrence"
            onClick={() =>
              props.onOpenOccurrence({ documentId: result.document.id, excerpt: occurrence.excerpt, query: trimmed, ordinal: occurrence.ordinal, caseSensitive })
            }
          >
            {occurrence.previewBefore}
            <strong>{occurrence.previewMatch}</strong>
            {occurrence.previewAfter}
          </button>
        ))}
        {result.total > result.occurrences.length && (
          <p className="penwold-find-sheet-more">{t`Showing the first ${FIND_OCCURRENCE_LIMIT} of ${result.total} matches.`}</p>
        )}
      </section>
    ));
  }

  return (
    <aside className="penwold-find-sheet" role="dialog" aria-label={t`Find & replace`}>
      <header>
        <p className="penwold-find-sheet-kicker">{t`Search`}</p>
        <h2>{t`Find & replace`}</h2>
        <p>{t`Search across the current project, selected folder, or selected documents.`}</p>
        <button type="button" className="penwold-editor-tool" aria-label={t`Close`} onClick={() => props.onOpenChange(false)}>
          ×
        </button>
      </header>
      <label>
        {t`Scope`}
        <select value={scope} onChange={(event) => setScope(event.currentTarget.value as FindScope)}>
          <option value="project">{t`Project`}</option>
          <option value="folder" disabled={!props.selectedFolderId}>
            {t`Current folder`}
          </option>
          <option value="selection" disabled={props.selectedDocumentIds.length === 0}>
            {t`Selected documents`}
          </option>
        </select>
      </label>
      <label>
        <input type="checkbox" checked={caseSensitive} onChange={(event) => setCaseSensitive(event.currentTarget.checked)} />
        {t`Case sensitive`}
      </label>
      <input type="text" aria-label={t`Find`} placeholder={t`Word or phrase`} value={query} onChange={(event) => setQuery(event.currentTarget.value)} />
      <input
        type="text"
        aria-label={t`Replace with`}
        placeholder={t`Leave empty to remove matches`}
        value={replacement}
        onChange={(event) => setReplacement(event.currentTarget.value)}
      />
      <p className="penwold-find-sheet-summary">{summary}</p>
      <button type="button" className="penwold-button" disabled={!props.project || trimmed === "" || totalMatches === 0 || replacing} onClick={() => void replaceAll()}>
        {replacing ? t`Replacing...` : t`Replace all`}
      </button>
      <div className="penwold-find-sheet-results">{list}</div>
    </aside>
  );
}
