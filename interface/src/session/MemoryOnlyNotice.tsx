import { Trans } from "@lingui/react/macro";

export interface MemoryOnlyNoticeProps {
  /** The keychain's refusal, as the host worded it. */
  reason: string;
  onDismiss(): void;
}

/**
 * Tells the writer that this sign-in lasts only until Penwold quits, why,
 * and what gives them a keyring that remembers it.
 */
export function MemoryOnlyNotice({ reason, onDismiss }: MemoryOnlyNoticeProps) {
  const locked = /\blocked\b/i.test(reason);
  return (
    <div className="penwold-memory-only" role="alert" data-penwold-memory-only="">
      <p>
        <strong>
          <Trans>You are signed in for this session only.</Trans>
        </strong>{" "}
        <Trans>
          Penwold could not save your sign-in in the system keyring, so you will have to sign in again the next time
          you start it.
        </Trans>
      </p>
      <p className="penwold-memory-only-reason">{reason}</p>
      <p>
        {locked ? (
          <Trans>
            Your keyring is locked. Unlock it when Penwold asks (or in Passwords and Keys), and your next sign-in is
            remembered.
          </Trans>
        ) : (
          <Trans>
            To be remembered, Penwold needs a keyring that offers the Secret Service: install GNOME Keyring (the
            gnome-keyring package) or KWallet, and let it start, unlocked, when you log in.
          </Trans>
        )}
      </p>
      <button type="button" onClick={onDismiss}>
        <Trans>Got it</Trans>
      </button>
    </div>
  );
}
