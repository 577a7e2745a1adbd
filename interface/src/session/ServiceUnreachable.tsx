import { Trans } from "@lingui/react/macro";
import { Mark } from "./Mark";

export interface ServiceUnreachableProps {
  /** Where the service is expected (shown to the writer). */
  serviceOrigin: string;
  /** Seconds until the next attempt; 0 while one runs. */
  retryInSeconds: number | null;
  retryNow(): void;
}

function hostOf(origin: string): string {
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}

/**
 * Shown when a remembered session could not be restored because the service
 * did not answer: the sign-in is kept, and the window keeps trying.
 */
export function ServiceUnreachable({ serviceOrigin, retryInSeconds, retryNow }: ServiceUnreachableProps) {
  const where = hostOf(serviceOrigin);
  return (
    <div className="penwold-signin">
      <section className="penwold-signin-card" aria-labelledby="penwold-unreachable-heading">
        <div className="penwold-signin-brand">
          <Mark className="penwold-signin-mark" />
          <div className="penwold-signin-name">Penwold</div>
        </div>
        <div className="penwold-signin-main" data-penwold-unreachable="">
          <h1 id="penwold-unreachable-heading">
            <Trans>Penwold cannot reach its service.</Trans>
          </h1>
          <p className="penwold-signin-lead">
            <Trans>
              Nothing answered at {where}. The service may be down, or this computer may be offline. You are still
              signed in: your projects open as soon as the service answers.
            </Trans>
          </p>
          <p className="penwold-signin-note" role="status">
            {retryInSeconds === null || retryInSeconds === 0 ? (
              <Trans>Trying again…</Trans>
            ) : (
              <Trans>Trying again in {retryInSeconds} s.</Trans>
            )}
          </p>
          <button
            type="button"
            className="penwold-signin-button"
            onClick={retryNow}
            disabled={retryInSeconds === null || retryInSeconds === 0}
          >
            <Trans>Try now</Trans>
          </button>
        </div>
      </section>
    </div>
  );
}
