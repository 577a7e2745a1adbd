// What every assistant view shares: the settings store, the current
// account's keys, the service requests and the way to open the settings.

import { createContext, useContext } from "react";
import type { Api } from "../workspace/client/api";
import type { ProviderKeyStore } from "./keyStore";
import type { AssistantSettingsHandle } from "./settingsTypes";

export interface AssistantServices {
  settings: AssistantSettingsHandle;
  keys: ProviderKeyStore;
  api: Pick<Api, "previewStatus" | "usage">;
  openSettings(): void;
  log(line: string, error?: unknown): void;
}

export const AssistantContext = createContext<AssistantServices | null>(null);

export function useAssistant(): AssistantServices {
  const services = useContext(AssistantContext);
  if (!services) throw new Error("useAssistant outside the assistant's provider");
  return services;
}
