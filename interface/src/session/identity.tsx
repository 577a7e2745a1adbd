// The identity provider. Our own service is the identity provider; its
// browser provider is configured with a publishable key, "pk_live_" or
// "pk_test_" followed by the Base64 of the identity origin, and exposes the
// signed-in user and the session id (for the probe line and the account menu).

import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { jwtPayload } from "./base64url";
import type { Session } from "./session";

export interface PublishableKey {
  live: boolean;
  identityOrigin: string;
}

/** Reads a publishable key; null when it is not one. */
export function parsePublishableKey(key: string): PublishableKey | null {
  const match = /^pk_(live|test)_([A-Za-z0-9+/]+={0,2})$/.exec(key.trim());
  if (!match) return null;
  let decoded: string;
  try {
    decoded = atob(match[2]!);
  } catch {
    return null;
  }
  let url: URL;
  try {
    url = new URL(decoded);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.origin !== decoded.replace(/\/+$/, "")) return null;
  return { live: match[1] === "live", identityOrigin: url.origin };
}

export interface IdentitySnapshot {
  /** The browser session object has loaded (the key was read and the session looked at). */
  loaded: boolean;
  userId: string | null;
  sessionId: string | null;
}

const signedOut: IdentitySnapshot = { loaded: false, userId: null, sessionId: null };
let latest: IdentitySnapshot = signedOut;

/** What the identity provider knows right now (for the diagnostics probe). */
export function identitySnapshot(): IdentitySnapshot {
  return latest;
}

/** The user and session ids carried by an access token. */
export function identityOf(accessToken: string | null): Pick<IdentitySnapshot, "userId" | "sessionId"> {
  const claims = accessToken ? jwtPayload(accessToken) : null;
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
  return { userId: text(claims?.sub), sessionId: text(claims?.sid) };
}

export interface Identity extends IdentitySnapshot {
  /** The identity origin read from the publishable key. */
  identityOrigin: string | null;
  /** Ends the session and goes to the sign-out destination. */
  signOut(): Promise<void>;
}

const IdentityContext = createContext<Identity | null>(null);

export function useIdentity(): Identity {
  const identity = useContext(IdentityContext);
  if (!identity) throw new Error("useIdentity needs the IdentityProvider above it.");
  return identity;
}

/** The identity, or null outside the provider. */
export function useOptionalIdentity(): Identity | null {
  return useContext(IdentityContext);
}

export interface IdentityProviderProps {
  publishableKey: string;
  signOutDestination: string;
  session: Session;
  children: ReactNode;
  navigate?: (destination: string) => void;
}

export function IdentityProvider({ publishableKey, signOutDestination, session, children, navigate }: IdentityProviderProps) {
  const key = useMemo(() => parsePublishableKey(publishableKey), [publishableKey]);
  const [ids, setIds] = useState(() => identityOf(session.currentAccessToken()));

  useEffect(() => {
    const update = () => setIds(identityOf(session.currentAccessToken()));
    update();
    return session.subscribe(update);
  }, [session]);

  const identity = useMemo<Identity>(
    () => ({
      loaded: key !== null,
      ...ids,
      identityOrigin: key?.identityOrigin ?? null,
      signOut: async () => {
        await session.signOut();
        (navigate ?? ((to: string) => window.location.assign(to)))(signOutDestination);
      },
    }),
    [key, ids, session, navigate, signOutDestination],
  );

  useEffect(() => {
    latest = { loaded: identity.loaded, userId: identity.userId, sessionId: identity.sessionId };
    return () => {
      latest = signedOut;
    };
  }, [identity]);

  return <IdentityContext.Provider value={identity}>{children}</IdentityContext.Provider>;
}
