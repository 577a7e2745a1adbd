// The labels of the card fields' values, in the interface language.

import { useLingui } from "@lingui/react/macro";

export function useLabels() {
  const { t } = useLingui();
  return {
    role: { protagonist: t`Protagonist`, narrator: t`Narrator`, antagonist: t`Antagonist`, supporting: t`Supporting`, mentioned: t`Mentioned`, unknown: t`Unknown` } as Record<string, string>,
    pov: { viewpoint: t`POV`, secondary_viewpoint: t`Secondary POV`, mentioned_only: t`Mentioned only`, not_pov: t`Not POV`, unknown: t`Unknown` } as Record<string, string>,
    status: { to_verify: t`To verify`, canon: t`Canon`, unused: t`Unused` } as Record<string, string>,
    category: { narrative_mode: t`Narrative mode`, tone: t`Tone`, style: t`Style`, reader: t`How to read me`, watchlist: t`Watchlist` } as Record<string, string>,
    state: { open: t`Open`, accepted: t`Accepted`, resolved: t`Resolved`, dismissed: t`Dismissed` } as Record<string, string>,
    sourceType: { web: t`Web`, book: t`Book`, article: t`Article`, archive: t`Archive`, note: t`Note`, other: t`Other` } as Record<string, string>,
    reliability: { low: t`Low`, medium: t`Medium`, high: t`High` } as Record<string, string>,
    kind: { fiction: t`Fiction`, nonfiction: t`Non-fiction`, script: t`Script`, comic: t`Comic`, game: t`Game`, other: t`Other` } as Record<string, string>,
  };
}

export type Labels = ReturnType<typeof useLabels>;
