// "Open profile document" when the card has one, else "Create profile document".

import { Trans } from "@lingui/react/macro";
import type { CardType } from "../workspace/records/types";
import type { AnyCard } from "./cardRules";
import { useBible } from "./context";
import { useCardMessages } from "./messages";

export function ProfileButton({ type, card }: { type: CardType; card: AnyCard }) {
  const { ops, openDocument } = useBible();
  const messages = useCardMessages();
  const profile = card.profileDocument ?? null;
  if (profile)
    return (
      <button type="button" className="penwold-button penwold-button-quiet" onClick={() => openDocument(profile.id, profile.parentId)}>
        <Trans>Open profile document</Trans>
      </button>
    );
  return (
    <button
      type="button"
      className="penwold-button penwold-button-quiet"
      onClick={() =>
        void ops.createProfile(type, card.id, messages.profile()).then((created) => {
          if (created) openDocument(created.id, created.parentId);
        })
      }
    >
      <Trans>Create profile document</Trans>
    </button>
  );
}
