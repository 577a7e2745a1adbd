import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { TokenSource } from "./request";
import type { Session } from "./session";
import { MemoryOnlyNotice } from "./MemoryOnlyNotice";
import { ServiceUnreachable } from "./ServiceUnreachable";
import { SignInScreen } from "./SignInScreen";
import { Splash } from "./Splash";
import { WorkspaceLoader, type WorkspacePayload, type WorkspaceRootProps } from "./WorkspaceLoader";

export const MINIMUM_SPLASH_MS = 3_450;
export const SPLASH_EXIT_MS = 240;

/** Seconds between attempts to reach the service again; the last repeats. */
export const RETRY_BACKOFF_S = [2, 4, 8, 16, 30, 60] as const;

export type GateState = "checking" | "in" | "out" | "unreachable";

export interface SessionGateProps {
  session: Pick<Session, "restoreSession" | "signIn" | "readAccessToken" | "takeSignInError"> &
    Partial<Pick<Session, "serviceUnreachable" | "keychainProblem">>;
  installTokenSource(source: TokenSource): void;
  loadWorkspace(): Promise<WorkspacePayload>;
  /** Called as the restore starts, so that the workspace's code loads while the splash plays. */
  prepareWorkspace?: () => void;
  /** The OAuth client this build signs in with; "" when it has none. */
  clientId: string;
  siteOrigin: string;
  /** Named on the screen shown while the service cannot be reached. */
  serviceOrigin?: string;
  log?: (line: string) => void;
  renderRoot(props: WorkspaceRootProps): ReactNode;
}

/**
 * Restores a remembered session, shows the splash for a minimum time, offers
 * the sign-in screen without a session and loads the workspace with one.
 */
export function SessionGate({
  session,
  installTokenSource,
  loadWorkspace,
  prepareWorkspace,
  clientId,
  siteOrigin,
  serviceOrigin = "",
  log,
  renderRoot,
}: SessionGateProps) {
  const [state, setState] = useState<GateState>("checking");
  // Each opening of the splash; a new one restarts its minimum time and its drawing.
  const [opening, setOpening] = useState(0);
  const [minimumElapsed, setMinimumElapsed] = useState(false);
  const [workspaceReady, setWorkspaceReady] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [gone, setGone] = useState(false);
  const [signInError, setSignInError] = useState<string | null>(null);
  // Attempts made while the service cannot be reached, and the seconds to the next.
  const [attempt, setAttempt] = useState(0);
  const [retryIn, setRetryIn] = useState<number | null>(null);
  const [retryNowCount, setRetryNowCount] = useState(0);
  const immediateRetry = useRef(false);
  const [noticeDismissed, setNoticeDismissed] = useState(false);

  useEffect(() => {
    let current = true;
    prepareWorkspace?.();
    session.restoreSession().then(
      (restored) => {
        if (!current) return;
        if (!restored && session.serviceUnreachable?.()) {
          // A remembered sign-in the service could not be asked about yet.
          setAttempt(0);
          setState("unreachable");
          return;
        }
        if (!restored) {
          setSignInError(session.takeSignInError());
          setLeaving(false);
          setGone(false);
        }
        setState(restored ? "in" : "out");
      },
      () => {
        if (current) setState("out");
      },
    );
    return () => {
      current = false;
    };
  }, [session, prepareWorkspace]);

  useEffect(() => {
    setMinimumElapsed(false);
    const timer = setTimeout(() => setMinimumElapsed(true), MINIMUM_SPLASH_MS);
    return () => clearTimeout(timer);
  }, [opening]);

  useEffect(() => {
    if (state !== "in" || !workspaceReady || !minimumElapsed || gone) return;
    setLeaving(true);
    const timer = setTimeout(() => setGone(true), SPLASH_EXIT_MS);
    return () => clearTimeout(timer);
  }, [state, workspaceReady, minimumElapsed, gone]);

  const signedIn = useCallback(() => {
    setMinimumElapsed(false);
    setWorkspaceReady(false);
    setLeaving(false);
    setGone(false);
    setOpening((n) => n + 1);
    setState("in");
  }, []);

  // While the service cannot be reached: wait out the backoff (counting it
  // down on the screen), try, and back off further.
  useEffect(() => {
    if (state !== "unreachable") return;
    let current = true;
    const seconds = immediateRetry.current ? 0 : RETRY_BACKOFF_S[Math.min(attempt, RETRY_BACKOFF_S.length - 1)]!;
    immediateRetry.current = false;
    const due = Date.now() + seconds * 1000;
    setRetryIn(seconds);
    const countdown = setInterval(() => setRetryIn(Math.max(0, Math.ceil((due - Date.now()) / 1000))), 1000);
    const timer = setTimeout(() => {
      clearInterval(countdown);
      setRetryIn(0);
      session.restoreSession().then(
        (restored) => {
          if (!current) return;
          if (restored) {
            log?.("session gate: the service answers again, session restored");
            signedIn();
          } else if (session.serviceUnreachable?.()) {
            setAttempt((n) => n + 1);
          } else {
            setSignInError(session.takeSignInError());
            setState("out");
          }
        },
        () => {
          if (current) setAttempt((n) => n + 1);
        },
      );
    }, seconds * 1000);
    return () => {
      current = false;
      clearInterval(countdown);
      clearTimeout(timer);
    };
  }, [state, attempt, retryNowCount, session, log, signedIn]);

  const retryNow = useCallback(() => {
    immediateRetry.current = true;
    setRetryNowCount((n) => n + 1);
  }, []);

  const ready = useCallback(() => setWorkspaceReady(true), []);
  const splashShown = state !== "out" && state !== "unreachable" && !gone;
  const notKept = state === "in" && !noticeDismissed ? (session.keychainProblem?.() ?? null) : null;

  return (
    <>
      {state === "out" && (
        <SignInScreen
          signIn={session.signIn}
          onSignedIn={signedIn}
          clientId={clientId}
          siteOrigin={siteOrigin}
          initialError={signInError}
        />
      )}
      {state === "unreachable" && (
        <ServiceUnreachable serviceOrigin={serviceOrigin} retryInSeconds={retryIn} retryNow={retryNow} />
      )}
      {state === "in" && (
        <WorkspaceLoader
          tokenSource={session.readAccessToken}
          installTokenSource={installTokenSource}
          load={loadWorkspace}
          onReady={ready}
          renderRoot={renderRoot}
          {...(log ? { log } : {})}
        />
      )}
      {splashShown && <Splash key={opening} leaving={leaving} />}
      {notKept !== null && <MemoryOnlyNotice reason={notKept} onDismiss={() => setNoticeDismissed(true)} />}
    </>
  );
}
