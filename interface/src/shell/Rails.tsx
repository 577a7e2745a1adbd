import { useLingui } from "@lingui/react/macro";
import { Mark } from "../session/Mark";
import { AccountMenu } from "./AccountMenu";
import { NewsButton, TrashButton } from "./NoticeButtons";
import { useShell } from "./shellContext";
import { Icon } from "../lib/icons";

/** The collapsed navigation: the mark, expand, and at the bottom trash, news, help, feedback and the account. */
export function LeftRail() {
  const { t } = useLingui();
  const { actions, account } = useShell();
  return (
    <nav className="penwold-rail penwold-rail-left penwold-window-corner" aria-label={t`Navigation`} data-window-drag-region="">
      <button type="button" className="penwold-rail-mark" aria-label={t`Expand navigation`} title={t`Penwold — expand navigation`} onClick={actions.expandNavigation}>
        <Mark />
      </button>
      <button type="button" className="penwold-rail-button" aria-label={t`Expand navigation`} title={t`Expand navigation`} onClick={actions.expandNavigation}>
        <Icon name="expandRight" />
      </button>
      <span className="penwold-rail-gap" />
      <TrashButton look="rail" />
      <NewsButton look="rail" />
      <a className="penwold-rail-button" href="/docs" target="_blank" rel="noopener noreferrer" aria-label={t`Help and docs`} title={t`Help and docs`}>
        <Icon name="help" />
      </a>
      <button type="button" className="penwold-rail-button" aria-label={t`Send feedback`} title={t`Send feedback`} onClick={actions.openFeedback}>
        <Icon name="feedback" />
      </button>
      {account && <AccountMenu {...account} placement="beside" />}
    </nav>
  );
}

/** The collapsed Editorial Desk: expand it, open the assistant, or the assistant's keys. */
export function RightRail() {
  const { t } = useLingui();
  const { actions } = useShell();
  return (
    <nav className="penwold-rail penwold-rail-right" aria-label={t`Editorial Desk`}>
      <button type="button" className="penwold-rail-button" aria-label={t`Expand Editorial Desk`} title={t`Expand Editorial Desk`} onClick={actions.expandDesk}>
        <Icon name="expandLeft" />
      </button>
      <button type="button" className="penwold-rail-button" aria-label={t`Open Penwold AI`} title={t`Open Penwold AI`} onClick={actions.openAssistant}>
        <Icon name="spark" />
      </button>
      <button type="button" className="penwold-rail-button" aria-label={t`AI API keys`} title={t`AI API keys`} onClick={actions.openAISettings}>
        <Icon name="key" />
      </button>
    </nav>
  );
}
