// What the shell's parts share: the preference stores, the view state that
// is not the tree selection, and the actions that change it.

import { createContext, useContext } from "react";
import type { RevealRequest } from "../editor/types";
import type { ProjectTab } from "../workspace/records/cardKinds";
import type { Api } from "../workspace/client/api";
import type { NewsStore } from "../workspace/state/news";
import type { AccountMenuProps } from "./AccountMenu";
import type { RevealInput } from "./navigation";
import type { Preferences } from "./prefs/preferences";

export interface GoalViewRequest {
  scope: "project" | "document";
  /** The folder or document whose goal is asked for (scope "document"). */
  nodeId?: string;
  /** The Desk subject the request was made for; another subject ends it. */
  subject?: string;
  /** Bumped on each request, so the Desk remounts even for the same scope. */
  serial: number;
}

export interface DraftPromptRequest {
  prompt: string;
  displayText?: string;
  selectedText?: string;
  autoSend: boolean;
  reviewWithMemory?: boolean;
  language?: string;
  /** The question goes to the service's advanced model (an accepted advanced-reading offer). */
  useAdvancedGift?: boolean;
}

export interface ShellView {
  isDesktop: boolean;
  focusMode: boolean;
  /** Narrow windows: the editor has the keyboard focus (the bar hides). */
  mobileEditorFocused: boolean;
  navSheetOpen: boolean;
  deskSheetOpen: boolean;
  assistantOpen: boolean;
  draftPrompt: DraftPromptRequest | null;
  /** A question from the collapsed bar, for the ask route; `key` tells one from the next. */
  askPrompt: { key: number; question: string } | null;
  revealRequest: RevealRequest | null;
  goalView: GoalViewRequest | null;
  selectedText: string;
  feedbackOpen: boolean;
  aiSettingsOpen: boolean;
  trashOpen: boolean;
  newsOpen: boolean;
}

export interface ShellActions {
  setFocusMode(on: boolean): void;
  setMobileEditorFocused(focused: boolean): void;
  setNavSheetOpen(open: boolean): void;
  setDeskSheetOpen(open: boolean): void;
  setSelectedText(text: string): void;
  openFeedback(): void;
  closeFeedback(): void;
  openTrash(): void;
  openNews(): void;
  expandNavigation(): void;
  collapseNavigation(): void;
  expandDesk(): void;
  collapseDesk(): void;
  /** "Open Penwold AI": the assistant with a project, else the Desk. */
  openAssistant(): void;
  /** Hands a question to the assistant; an empty one just opens it. */
  askAssistant(request: Partial<DraftPromptRequest> & { prompt: string }): void;
  openAISettings(): void;
  /** "Collapse Penwold AI": closes the assistant pane. */
  closeAssistant(): void;
  /** The assistant has acted on the handed-over question. */
  consumeDraftPrompt(): void;
  /** The collapsed bar's question: opens the assistant and asks over the ask route. */
  askOverRoute(question: string): void;
  consumeAskPrompt(): void;
  openTab(tab: ProjectTab): void;
  goHome(): void;
  openDocument(documentId: string, folderId?: string | null): void;
  revealExcerpt(input: RevealInput): void;
  openProjectGoal(projectId: string): void;
  openNodeGoal(nodeId: string): void;
}

export interface ShellContextValue {
  prefs: Preferences;
  view: ShellView;
  actions: ShellActions;
  api: Api;
  log(line: string, error?: unknown): void;
  /** Present when the identity provider is configured. */
  account: AccountMenuProps | null;
  announcementCount: { total: number; unread: number };
  news: NewsStore;
}

export const ShellContext = createContext<ShellContextValue | null>(null);

export function useShell(): ShellContextValue {
  const value = useContext(ShellContext);
  if (!value) throw new Error("useShell outside the workspace shell");
  return value;
}
