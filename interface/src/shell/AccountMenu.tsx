import { Trans, useLingui } from "@lingui/react/macro";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Profile } from "../session/session";
import { useDismiss } from "./useDismiss";

/** The first letters of the first two words of the name (or e-mail), in capitals; "?" when unknown. */
export function initialsOf(profile: Pick<Profile, "name" | "email"> | null): string {
  const source = (profile?.name.trim() || profile?.email.trim() || "").trim();
  const words = source.split(/\s+/).filter((word) => word !== "");
  const letters = words
    .slice(0, 2)
    .map((word) => [...word][0] ?? "")
    .join("")
    .toUpperCase();
  return letters === "" ? "?" : letters;
}

export interface AccountMenuProps {
  readProfile(): Promise<Profile | null>;
  /** The identity provider's origin: its `/user` page is the account page. */
  identityOrigin: string;
  signOut(): Promise<void>;
  /** Where the menu opens: up from the sidebar's foot, or to the side from the rail. */
  placement?: "above" | "beside";
}

export function AccountMenu({ readProfile, identityOrigin, signOut, placement = "above" }: AccountMenuProps) {
  const { t } = useLingui();
  const [profile, setProfile] = useState<Profile | null>(null);
  const [open, setOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let current = true;
    readProfile().then(
      (read) => current && setProfile(read),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [readProfile]);

  useDismiss(open, box, useCallback(() => setOpen(false), []));

  const leave = async () => {
    setSigningOut(true);
    setError(null);
    try {
      await signOut();
    } catch (failure) {
      setSigningOut(false);
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  };

  // The name says what the button shows: the initials, when there is no picture.
  const initials = initialsOf(profile);
  const who = profile?.name || profile?.email || "";
  const accountLabel = !profile ? t`Account` : profile.picture ? t`Account of ${who}` : t`${initials}, account of ${who}`;
  const picture = profile?.picture ? <img className="penwold-avatar-picture" src={profile.picture} alt="" /> : <span>{initialsOf(profile)}</span>;
  return (
    <div className={`penwold-account penwold-account-${placement}`} ref={box}>
      <button
        type="button"
        className="penwold-avatar"
        aria-label={accountLabel}
        title={profile ? profile.name : t`Account`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        {picture}
      </button>
      {open && (
        <div className="penwold-account-menu" role="menu" aria-label={t`Account`}>
          <div className="penwold-account-who">
            <span className="penwold-avatar penwold-avatar-large" aria-hidden="true">
              {picture}
            </span>
            <span className="penwold-account-names">
              <span className="penwold-account-name">{profile?.name || <Trans>Signed in</Trans>}</span>
              {profile?.email && <span className="penwold-account-email">{profile.email}</span>}
            </span>
          </div>
          <a className="penwold-menu-item" role="menuitem" href={`${identityOrigin}/user`} target="_blank" rel="noopener noreferrer" onClick={() => setOpen(false)}>
            <Trans>Manage account</Trans>
          </a>
          <button type="button" className="penwold-menu-item" role="menuitem" disabled={signingOut} onClick={() => void leave()}>
            <Trans>Sign out</Trans>
          </button>
          {error !== null && (
            <p className="penwold-signin-error" role="alert">
              {error}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
