import { Trans } from "@lingui/react/macro";
import { useEffect, useEffectEvent, useState, type ReactNode } from "react";
import { isApiError, readableMessage } from "./apiError";
import type { TokenSource } from "./request";

export interface ProjectSummary {
  id: string;
  name: string;
}

/** What the gate renders the workspace root with, once the load is back. */
export interface WorkspaceRootProps {
  initialProjects: ProjectSummary[];
  initialUserSettings: unknown;
  initialAnnouncements: unknown[];
  ownerId: string;
  /** The splash already played, so the root skips its own opening. */
  openingAlreadyShown: boolean;
}

/** The reply of the workspace load, as far as the gate hands it on. */
export interface WorkspacePayload {
  projects: WorkspaceRootProps["initialProjects"];
  userSettings: unknown;
  announcements: unknown[];
  ownerId: string;
}

export interface WorkspaceLoaderProps {
  tokenSource: TokenSource;
  installTokenSource(source: TokenSource): void;
  load(): Promise<WorkspacePayload>;
  /** Told once a result or an error exists. */
  onReady(): void;
  /** Inside the host: the load-time line. */
  log?: (line: string) => void;
  now?: () => number;
  renderRoot(props: WorkspaceRootProps): ReactNode;
}

type LoadState = { kind: "loading" } | { kind: "failed"; text: string } | { kind: "loaded"; payload: WorkspacePayload };

/** The text a failed load shows: "status — message" for a service error. */
export function loadErrorText(error: unknown): string {
  if (isApiError(error)) return `${error.status} — ${readableMessage(error)}`;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function WorkspaceLoader({ tokenSource, installTokenSource, load, onReady, log, now = Date.now, renderRoot }: WorkspaceLoaderProps) {
  const [state, setState] = useState<LoadState>({ kind: "loading" });
  const [attempt, setAttempt] = useState(0);

  // One load per attempt, with the gate's callbacks as they are when it starts.
  const startLoad = useEffectEvent((isCurrent: () => boolean) => {
    installTokenSource(tokenSource);
    const started = now();
    load().then(
      (payload) => {
        if (!isCurrent()) return;
        log?.(`workspace: loaded in ${Math.round(now() - started)}ms`);
        setState({ kind: "loaded", payload });
        onReady();
      },
      (error: unknown) => {
        if (!isCurrent()) return;
        setState({ kind: "failed", text: loadErrorText(error) });
        onReady();
      },
    );
  });
  useEffect(() => {
    let current = true;
    startLoad(() => current);
    return () => {
      current = false;
    };
  }, [attempt]);

  if (state.kind === "failed") {
    return (
      <div className="penwold-load-error" role="alert">
        <p className="penwold-load-error-text">{state.text}</p>
        <button
          type="button"
          onClick={() => {
            setState({ kind: "loading" });
            setAttempt((n) => n + 1);
          }}
        >
          <Trans>Try again</Trans>
        </button>
      </div>
    );
  }
  if (state.kind === "loading") return <div className="penwold-loading" aria-busy="true" />;
  const { payload } = state;
  return (
    <>
      {renderRoot({
        initialProjects: Array.isArray(payload.projects) ? payload.projects : [],
        initialUserSettings: payload.userSettings ?? null,
        initialAnnouncements: Array.isArray(payload.announcements) ? payload.announcements : [],
        ownerId: payload.ownerId,
        openingAlreadyShown: true,
      })}
    </>
  );
}
