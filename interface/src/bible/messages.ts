// What the save indicator says for each card change.

import { useLingui } from "@lingui/react/macro";
import type { ProjectTab } from "../workspace/records/cardKinds";
import type { CardType } from "../workspace/records/types";
import type { Messages } from "./cardOperations";

export function typeOfTab(tab: Exclude<ProjectTab, "brief">): CardType {
  const map = { characters: "character", locations: "location", periods: "period", "story-bible": "charter", bibliography: "source" } as const;
  return map[tab];
}

export function useCardMessages() {
  const { t } = useLingui();
  const m = (saving: string, saved: string, failed: string): Messages => ({ saving, saved, failed });
  return {
    save(type: CardType): Messages {
      if (type === "character") return m(t`Saving character...`, t`Saved character`, t`Could not save character`);
      if (type === "location") return m(t`Saving location...`, t`Saved location`, t`Could not save location`);
      if (type === "charter") return m(t`Saving Charter item...`, t`Saved Charter item`, t`Could not save Charter item`);
      if (type === "source") return m(t`Saving...`, t`Saved`, t`Could not save source`);
      return m(t`Saving...`, t`Saved`, t`Could not save`);
    },
    aliases: () => m(t`Saving aliases...`, t`Saved aliases`, t`Could not save aliases`),
    remove(type: CardType): Messages {
      if (type === "character") return m(t`Deleting character...`, t`Deleted character`, t`Could not delete character`);
      if (type === "location") return m(t`Deleting location...`, t`Deleted location`, t`Could not delete location`);
      if (type === "period") return m(t`Deleting periods...`, t`Deleted`, t`Could not delete periods`);
      if (type === "charter") return m(t`Deleting Charter item...`, t`Deleted Charter item`, t`Could not delete Charter item`);
      return m(t`Deleting source...`, t`Deleted source`, t`Could not delete source`);
    },
    merge(type: "character" | "location"): Messages {
      return type === "character"
        ? m(t`Merging characters...`, t`Merged characters`, t`Could not merge characters`)
        : m(t`Merging locations...`, t`Merged locations`, t`Could not merge locations`);
    },
    addEvidence: () => m(t`Adding evidence...`, t`Added evidence`, t`Could not add evidence`),
    removeEvidence: () => m(t`Deleting evidence...`, t`Deleted evidence`, t`Could not delete evidence`),
    profile: () => m(t`Creating profile document...`, t`Created profile document`, t`Could not create profile document`),
  };
}
