import { useCallback, useEffect, useState, type ReactNode } from "react";
import type { TokenSource } from "./request";
import type { Session } from "./session";
import { SignInScreen } from "./SignInScreen";
import { Splash } from "./Splash";
import { WorkspaceLoader, type WorkspacePayload, type WorkspaceRootProps } from "./WorkspaceLoader";

export const MINIMUM_SPLASH_MS = 3_450;
export const SPLASH_EXIT_MS = 240;

export type GateState = "checking" | "in" | "out";

export interface SessionGateProps {
  session: Pick<Session, "restoreSession" | "signIn" | "readAccessToken" | "takeSignInError">;
  installTokenSource(source: TokenSource): void;
  loadWorkspace(): Promise<WorkspacePayload>;
  /** Called as the restore starts, so that the workspace's code loads while the splash plays. */
  prepareWorkspace?: () => void;
  /** The OAuth client this build signs in with; "" when it has none. */
  clientId: string;
  siteOrigin: string;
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

  useEffect(() => {
    let current = true;
    prepareWorkspace?.();
    session.restoreSession().then(
      (restored) => {
        if (!current) return;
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

  const ready = useCallback(() => setWorkspaceReady(true), []);
  const splashShown = state !== "out" && !gone;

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
    </>
  );
}
