// React bindings for the settings handle and the key store.

import { useSyncExternalStore } from "react";
import { useObservable } from "../lib/useObservable";
import { useAssistant } from "./context";
import type { KeyMap } from "./keyStore";
import type { AssistantSettings } from "./settingsTypes";

export function useAssistantSettings(): AssistantSettings {
  const { settings } = useAssistant();
  return useSyncExternalStore(settings.subscribe, settings.get, settings.get);
}

export function useKeys(): KeyMap {
  return useObservable(useAssistant().keys.keys);
}
