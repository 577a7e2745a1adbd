// One device, several accounts: `penwold-ai-settings` belongs to the account
// named by `penwold-ai-owner`; the others' settings wait under
// `penwold-ai-settings:<account id>` until that account signs in again.

import { AI_OWNER_KEY, AI_SETTINGS_KEY, type AssistantSettingsStore } from "./assistant";
import { readItem, writeItem, type KeyValueStorage } from "./storage";

export const parkedKey = (ownerId: string) => `${AI_SETTINGS_KEY}:${ownerId}`;

export async function switchAssistantOwner(storage: KeyValueStorage | null, ownerId: string, assistant: AssistantSettingsStore): Promise<void> {
  const previous = readItem(storage, AI_OWNER_KEY);
  if (previous === ownerId) return;
  const current = readItem(storage, AI_SETTINGS_KEY);
  if (previous && current !== null) writeItem(storage, parkedKey(previous), current);
  const parked = readItem(storage, parkedKey(ownerId));
  // A parked copy that cannot be put in place must not leave the previous account's settings showing.
  if (parked !== null && writeItem(storage, AI_SETTINGS_KEY, parked)) {
    await assistant.restore();
  } else {
    assistant.resetForNewUser();
  }
  writeItem(storage, AI_OWNER_KEY, ownerId);
}
