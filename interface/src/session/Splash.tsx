import { useLingui } from "@lingui/react/macro";
import { Mark } from "./Mark";

/** The opening splash: the mark drawn as a pen stroke, the name and the claim. */
export function Splash({ leaving }: { leaving: boolean }) {
  const { t } = useLingui();
  return (
    <div
      className={`penwold-splash${leaving ? " penwold-splash-leaving" : ""}`}
      role="status"
      aria-label={t`Opening Penwold`}
      data-leaving={leaving ? "true" : "false"}
    >
      <div className="penwold-splash-lockup">
        <Mark drawn className="penwold-splash-mark" />
        <div className="penwold-splash-name">Penwold</div>
        <div className="penwold-splash-claim">{t`Write quietly`}</div>
      </div>
    </div>
  );
}
