import { Trans } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { isNativeMode } from "../native/host";
import { Mark } from "./Mark";
import { useSignInTheme } from "./useSignInTheme";

export interface SignInScreenProps {
  signIn(): Promise<void>;
  onSignedIn(): void;
  /** The OAuth client this build signs in with; "" when it has none. */
  clientId: string;
  /** The product site: where the browser opens, and the terms and privacy pages. */
  siteOrigin: string;
  /** A sign-in that failed before this screen appeared (a browser callback). */
  initialError?: string | null;
  /** Inside the desktop window (sign-in opens the system browser), or a browser tab (sign-in goes to the service's page). */
  native?: boolean;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function hostOf(origin: string): string {
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}

export function SignInScreen({ signIn, onSignedIn, clientId, siteOrigin, initialError = null, native = isNativeMode() }: SignInScreenProps) {
  useSignInTheme();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(initialError);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const canSignIn = clientId !== "";
  const site = hostOf(siteOrigin);
  const signInHost = native ? site : window.location.host;

  async function start() {
    setError(null);
    setBusy(true);
    try {
      await signIn();
      if (!mounted.current) return;
      setBusy(false);
      onSignedIn();
    } catch (failure) {
      if (!mounted.current) return;
      setBusy(false);
      setError(errorMessage(failure));
    }
  }

  return (
    <div className="penwold-signin">
      <section className="penwold-signin-card" aria-labelledby="penwold-signin-heading">
        <div className="penwold-signin-brand">
          <Mark className="penwold-signin-mark" />
          <div className="penwold-signin-name">Penwold</div>
          <p className="penwold-signin-claim">
            <Trans>Write quietly.</Trans>
          </p>
        </div>
        <div className="penwold-signin-main">
          <h1 id="penwold-signin-heading">
            <Trans>Enter your writing room.</Trans>
          </h1>
          <p className="penwold-signin-lead">
            <Trans>Sign in to keep your projects separate and your workspace where you left it.</Trans>
          </p>
          <button
            type="button"
            className="penwold-signin-button"
            onClick={() => void start()}
            disabled={busy || !canSignIn}
            aria-busy={busy}
          >
            {busy ? <Trans>Waiting…</Trans> : <Trans>Sign in</Trans>}
          </button>
          {native ? (
            <>
              <p className="penwold-signin-note">
                <Trans>New to Penwold? Sign in opens the browser, where you can create an account too.</Trans>
              </p>
              <p className="penwold-signin-note">
                <Trans>The button opens your browser at {site}.</Trans>{" "}
                <Trans>Your password, your passkey and your password manager stay there — this window never sees them.</Trans>
              </p>
            </>
          ) : (
            <>
              <p className="penwold-signin-note">
                <Trans>New to Penwold? The sign-in page lets you create an account too.</Trans>
              </p>
              <p className="penwold-signin-note">
                <Trans>The button takes this tab to the sign-in page of {signInHost}.</Trans>{" "}
                <Trans>Your password and your passkey are entered there — the workspace never sees them.</Trans>
              </p>
            </>
          )}
          {!canSignIn && (
            <p className="penwold-signin-error" role="alert">
              This build has no OAuth client id, so it cannot sign in.
            </p>
          )}
          {error !== null && (
            <p className="penwold-signin-error" role="alert">
              {error}
            </p>
          )}
          <div className="penwold-signin-footer">
            <p>
              <Trans>Your projects are scoped to your account.</Trans> <Trans>AI providers still use your own keys.</Trans>
            </p>
            <nav className="penwold-signin-links">
              <a href={`${siteOrigin}/terms`} target="_blank" rel="noreferrer">
                <Trans>Terms</Trans>
              </a>
              <a href={`${siteOrigin}/privacy`} target="_blank" rel="noreferrer">
                <Trans>Privacy</Trans>
              </a>
            </nav>
          </div>
        </div>
      </section>
    </div>
  );
}
