import { useChat } from "@ai-sdk/react";
import { Trans, useLingui } from "@lingui/react/macro";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { AskExchanges, type AskPrompt } from "./AskExchange";
import { activeConfig, activeResearchConfig, chooseModel } from "./activeConfig";
import { answerApproval, createChatSession, turnErrorText, type ChatMessage } from "./chatSession";
import { useAssistant } from "./context";
import {
  confirmationChoices,
  confirmationMade,
  costTier,
  messageText,
  originalRequest,
  readConversation,
  statusLine,
  type ChoiceWords,
  type ConfirmationChoice,
  type LoadedConversation,
  type StatusWords,
} from "./conversation";
import { ConversationList, type ConversationListRequests } from "./ConversationList";
import { MessageView } from "./MessageView";
import type { ProposalRequests } from "./ProposalCards";
import { KeyNotice, usePreviewStatus } from "./KeyNotice";
import { ModelControls } from "./ModelControls";
import { hasKey } from "./providers";
import { ConsentBox } from "../scan/ConsentBox";
import { asksConsent, readEstimate, type ReadEstimate } from "../scan/scanPrompts";
import { useAssistantSettings, useKeys } from "./settingsStore";
import "./assistant.css";

export interface ChatPanelRequests extends ConversationListRequests, ProposalRequests {
  chatTurn(body: unknown, signal?: AbortSignal): Promise<Response>;
  /** One question over the ask route: the reply's event stream, unread. */
  ask(body: unknown, signal?: AbortSignal): Promise<Response>;
  chatThread(projectId: string, threadId?: string | null): Promise<unknown>;
  /** The new conversation's id; nothing when the service has nothing to branch. */
  branchThread(threadId: string, uptoMessageId: string): Promise<string | undefined>;
  /** The size of a scan's read; a failure counts as no estimate. */
  readEstimate?(documentId: string, model?: string): Promise<unknown>;
}

/** How long a message revealed from the search stays ringed. */
export const REVEAL_MS = 2200;
/** A streaming reply whose text has not grown for this long shows the status line again. */
export const STALL_MS = 1200;

export interface ChatPanelProps {
  projectId: string;
  documentId: string | null;
  /** "Brief", "Project", or the document's title. */
  place: string;
  language: string;
  requests: ChatPanelRequests;
  /** The service changed project data: reload the project. */
  onProjectChanged(): void;
  onCollapse(): void;
  /** A question handed over by the editor or the workspace, acted on once. */
  draftPrompt?: DraftPrompt | null;
  onDraftConsumed?(): void;
  /** Opens a document the assistant created. */
  onOpenDocument?(documentId: string): void;
  /** A question sent from the collapsed bar, for the ask route. */
  askPrompt?: AskPrompt | null;
  onAskConsumed?(): void;
}

export interface DraftPrompt {
  prompt: string;
  displayText?: string;
  selectedText?: string;
  autoSend: boolean;
  reviewWithMemory?: boolean;
  language?: string;
  /** The question goes to the service's advanced model once sent. */
  useAdvancedGift?: boolean;
}

type Loaded =
  | { kind: "loading"; serial: number }
  | { kind: "failed"; error: string; serial: number }
  | { kind: "ready"; conversation: LoadedConversation; fresh: boolean; serial: number; reveal?: string | undefined };

const errorOf = (error: unknown, fallback: string) => {
  const body = error !== null && typeof error === "object" ? (error as { message?: unknown; error?: unknown }) : {};
  if (typeof body.error === "string" && body.error !== "") return body.error;
  return typeof body.message === "string" && body.message !== "" ? body.message : fallback;
};

/** The assistant in the right column: one conversation at a time, its composer and its replies. */
export function ChatPanel(props: ChatPanelProps) {
  const { t } = useLingui();
  const { projectId, requests } = props;
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading", serial: 0 });
  const [listOpen, setListOpen] = useState(false);
  const { settings: settingsHandle, keys: keyStore } = useAssistant();
  const serial = useRef(0);

  // Each load supersedes the one before; a late answer for an older one is dropped.
  const load = useCallback(
    (threadId: string | null, reveal?: string) => {
      const mine = (serial.current += 1);
      setLoaded({ kind: "loading", serial: mine });
      requests.chatThread(projectId, threadId).then(
        (reply) => mine === serial.current && setLoaded({ kind: "ready", conversation: readConversation(reply, t`Penwold chat`), fresh: false, serial: mine, reveal }),
        (error: unknown) => mine === serial.current && setLoaded({ kind: "failed", error: errorOf(error, t`Could not load Penwold chat.`), serial: mine }),
      );
    },
    [projectId, requests, t],
  );

  useEffect(() => {
    load(null);
    return () => {
      serial.current += 1;
    };
  }, [load]);

  const startNew = (always = false) => {
    if (!always && loaded.kind === "ready" && loaded.fresh && loaded.conversation.messages.length === 0) return;
    const mine = (serial.current += 1);
    setLoaded({ kind: "ready", conversation: { threadId: null, title: t`New conversation`, messages: [] }, fresh: true, serial: mine });
  };

  const openThread = (threadId: string, reveal?: string) => {
    setListOpen(false);
    load(threadId, reveal);
  };
  const openId = loaded.kind === "ready" ? loaded.conversation.threadId : null;
  const onDeleted = (threadId: string) => {
    if (openId === threadId) startNew(true);
  };

  return (
    <div className="penwold-chat" data-state={loaded.kind}>
      <header className="penwold-chat-header">
        <h3 className="penwold-chat-title">
          <Trans>Penwold AI</Trans> · {props.place}
        </h3>
        <button type="button" className="penwold-icon-button" onClick={() => startNew()} aria-label={t`New conversation`} title={t`New conversation`}>
          +
        </button>
        <button
          type="button"
          className="penwold-icon-button"
          aria-label={t`Conversations`}
          title={t`Conversations`}
          aria-expanded={listOpen}
          aria-haspopup="dialog"
          onClick={() => setListOpen(!listOpen)}
        >
          ☰
        </button>
        <SettingsButton />
        <button type="button" className="penwold-icon-button" onClick={props.onCollapse} aria-label={t`Collapse Penwold AI`} title={t`Collapse Penwold AI`}>
          ×
        </button>
      </header>
      {listOpen && (
        <ConversationList
          projectId={projectId}
          requests={requests}
          onOpen={openThread}
          onRenamed={(threadId, title) => {
            if (openId === threadId) setLoaded((current) => (current.kind === "ready" ? { ...current, conversation: { ...current.conversation, title } } : current));
          }}
          onDeleted={onDeleted}
        />
      )}
      {loaded.kind === "loading" && (
        <p className="penwold-chat-placeholder" role="status">
          <Trans>Loading this conversation</Trans>
        </p>
      )}
      {loaded.kind === "failed" && (
        <div className="penwold-chat-error" role="alert">
          <strong>
            <Trans>Could not load this conversation.</Trans>
          </strong>
          <p>{loaded.error}</p>
        </div>
      )}
      {loaded.kind === "ready" && (
        <Conversation
          key={loaded.serial}
          {...props}
          loaded={loaded.conversation}
          fresh={loaded.fresh}
          reveal={loaded.reveal}
          onOpenThread={(threadId) => openThread(threadId)}
          after={
            <AskExchanges
              projectId={projectId}
              documentId={props.documentId}
              selectedText={null}
              prompt={props.askPrompt ?? null}
              {...(props.onAskConsumed ? { onConsumed: props.onAskConsumed } : {})}
              send={(body, signal) => requests.ask(body, signal)}
              onProjectChanged={props.onProjectChanged}
              proposals={{
                projectId,
                documentId: props.documentId,
                requests,
                researchConfig: () => activeResearchConfig(settingsHandle.get(), keyStore.keys.get()),
                onCreated: () => props.onProjectChanged(),
              }}
            />
          }
        />
      )}
    </div>
  );
}

function SettingsButton() {
  const { t } = useLingui();
  const { openSettings } = useAssistant();
  return (
    <button type="button" className="penwold-icon-button" onClick={openSettings} aria-label={t`AI settings`} title={t`AI settings`}>
      ⚙
    </button>
  );
}

function Conversation(
  props: ChatPanelProps & { loaded: LoadedConversation; fresh: boolean; reveal?: string | undefined; onOpenThread(threadId: string): void; after?: ReactNode },
) {
  const { t } = useLingui();
  const { settings: handle, keys: keyStore } = useAssistant();
  const settings = useAssistantSettings();
  const keys = useKeys();
  const thread = useRef({ threadId: props.loaded.threadId, newThread: props.fresh });
  const [savedId, setSavedId] = useState(props.loaded.threadId);
  const adopt = (threadId: string) => {
    thread.current = { threadId, newThread: false };
    setSavedId(threadId);
  };
  const [branching, setBranching] = useState(false);
  const [title, setTitle] = useState(props.loaded.title);
  const [draft, setDraft] = useState("");
  const [passage, setPassage] = useState<string | null>(null);
  // An accepted advanced-reading offer: the composer's question goes to the advanced model.
  const [advanced, setAdvanced] = useState(false);
  const latest = useRef({ props, settings, keys });
  latest.current = { props, settings, keys };

  const chat = useMemo(
    () =>
      createChatSession({
        messages: props.loaded.messages,
        defaults: () => {
          const { props: now, settings: s, keys: k } = latest.current;
          return {
            projectId: now.projectId,
            documentId: now.documentId,
            threadId: thread.current.threadId,
            newThread: thread.current.newThread,
            config: activeConfig(s, k),
            researchConfig: activeResearchConfig(s, k),
            language: now.language,
            usePenwoldRouter: s.usePenwoldRouter,
          };
        },
        send: (body, signal) => latest.current.props.requests.chatTurn(body, signal),
        onThreadId: adopt,
        onSettled: () => {
          const now = latest.current.props;
          now.onProjectChanged();
          now.requests.chatThread(now.projectId, thread.current.threadId).then(
            (reply) => {
              const loaded = readConversation(reply, "");
              if (loaded.threadId) adopt(loaded.threadId);
              if (loaded.title) setTitle(loaded.title);
            },
            () => {},
          );
        },
        secrets: () => Object.values(keyStore.keys.get()),
      }),
    // One chat state per conversation shown: the panel remounts this for another one.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the chat is made once; it reads the latest props through `latest`
    [],
  );
  const { messages, status, error, stop } = useChat<ChatMessage>({ chat, experimental_throttle: 40 });
  useEffect(() => () => void chat.stop(), [chat]);

  const keyed = hasKey(keys[settings.activeProvider]);
  const running = status === "submitted" || status === "streaming";
  const preview = usePreviewStatus(!keyed && !running);
  const guideOpen = !keyed && preview?.available === true && !preview.pausedToday;
  const canAsk = keyed || guideOpen;

  const words: StatusWords = {
    tools: {
      list_documents: t`Checking the document map`,
      read_document: t`Reading from the project`,
      search_project: t`Searching the project`,
      search_sources: t`Searching the web`,
      save_source: t`Saving to Sources`,
      get_project_memory: t`Consulting project memory`,
    },
    working: t`Working`,
    fullProject: t`Preparing the project-wide memory...`,
    activeDocument: t`Preparing the document read...`,
    projectMemory: t`Preparing the project memory...`,
    selectedText: t`Reading the selected passage...`,
    thinking: t`Thinking...`,
  };

  const choiceWords: ChoiceWords = {
    useSelectedText: t`Use selected text`,
    activeDocument: t`Active document`,
    useActiveDocument: t`Use active document`,
    projectMemory: t`Project memory`,
    useProjectMemory: t`Use project memory`,
    fullProject: t`Full project`,
    useFullProject: t`Use full project`,
  };

  const send = (
    text: string,
    handed?: {
      selectedText?: string | undefined;
      language?: string | undefined;
      confirmedContext?: { scope: string; originalRequest: string } | null;
      scan?: { documentId: string; prompt: string };
    },
  ) => {
    const shown = text.trim();
    const gift = advanced && !handed?.scan;
    if (shown === "" || running || (!canAsk && !gift)) return;
    setDraft("");
    if (gift) setAdvanced(false);
    const selectedText = handed?.scan ? handed.selectedText || null : handed?.selectedText || passage || null;
    void chat.sendMessage(
      { role: "user", parts: [{ type: "text", text: shown }] },
      {
        body: {
          selectedText,
          ...(handed?.language ? { language: handed.language } : {}),
          boundedTurn: settings.boundedTurns,
          useAdvancedGift: gift,
          confirmedContext: handed?.confirmedContext ?? null,
          scan: handed?.scan ?? null,
        },
      },
    );
  };

  // A scan of the open document: its estimate first, the consent box for a large read.
  const [consent, setConsent] = useState<{ prompt: DraftPrompt; documentId: string; estimate: ReadEstimate } | null>(null);
  const sendScan = (prompt: DraftPrompt, documentId: string) =>
    send(prompt.displayText || prompt.prompt, {
      selectedText: prompt.selectedText,
      language: prompt.language,
      scan: { documentId, prompt: prompt.prompt },
    });
  const startScan = async (prompt: DraftPrompt, documentId: string) => {
    const model = activeConfig(latest.current.settings, latest.current.keys)?.model;
    const estimate: ReadEstimate | null = await Promise.resolve(latest.current.props.requests.readEstimate?.(documentId, model ?? undefined)).then(
      readEstimate,
      () => null,
    );
    if (asksConsent(estimate)) setConsent({ prompt, documentId, estimate: estimate! });
    else sendScan(prompt, documentId);
  };

  // A handed-over question: sent at once, or put in the composer with its passage attached.
  const handed = props.draftPrompt;
  const actedOn = useRef<DraftPrompt | null>(null);
  useEffect(() => {
    if (!handed || running || actedOn.current === handed) return;
    actedOn.current = handed;
    latest.current.props.onDraftConsumed?.();
    const documentId = latest.current.props.documentId;
    if (handed.autoSend && handed.reviewWithMemory && documentId) void startScan(handed, documentId);
    else if (handed.selectedText) setPassage(handed.selectedText);
    if (handed.autoSend && handed.reviewWithMemory && documentId) return;
    setAdvanced(handed.useAdvancedGift === true);
    if (handed.autoSend) send(handed.displayText || handed.prompt, { selectedText: handed.selectedText, language: handed.language });
    else setDraft(handed.prompt);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- acted on once per prompt; `send` reads the latest state
  }, [handed, running]);

  const choose = (index: number, choice: ConfirmationChoice) => {
    if (running) return;
    const reply = chat.messages[index];
    if (!reply) return;
    chat.messages = chat.messages.map((message, at) => (at === index ? { ...message, metadata: { ...message.metadata, confirmationChoice: choice.label } } : message));
    const original = originalRequest(chat.messages, index);
    send(choice.value, original === null ? {} : { confirmedContext: { scope: choice.scope, originalRequest: original } });
  };

  const branch = async (messageId: string) => {
    const from = thread.current.threadId;
    if (!from || running || branching) return;
    setBranching(true);
    try {
      const created = await props.requests.branchThread(from, messageId);
      if (!created) return;
      latest.current.props.onProjectChanged();
      props.onOpenThread(created);
    } catch {
      // The conversation stays as it is.
    } finally {
      setBranching(false);
    }
  };

  const revealed = useReveal(props.reveal);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send(draft);
    }
  };

  const last = messages.at(-1);
  const lastUser = [...messages].reverse().find((message) => message.role === "user");
  const waitingReply = status === "submitted" && last?.role === "user";
  const worded = turnErrorText(error, Object.values(keys));
  const streamingReply = status === "streaming" && last?.role === "assistant" ? last : null;
  const stalled = useStalled(streamingReply ? messageText(streamingReply).length : -1);
  const proposals = {
    projectId: props.projectId,
    documentId: props.documentId,
    requests: props.requests,
    researchConfig: () => activeResearchConfig(latest.current.settings, latest.current.keys),
    onCreated: () => latest.current.props.onProjectChanged(),
    ...(props.onOpenDocument ? { onOpenDocument: props.onOpenDocument } : {}),
  };

  return (
    <>
      <div className="penwold-chat-messages" data-title={title}>
        {messages.length === 0 &&
          !waitingReply &&
          (guideOpen ? (
            <div className="penwold-chat-empty">
              <p>
                <strong>
                  <Trans>Hi, I'm Penwold.</Trans>
                </strong>
              </p>
              <div className="penwold-chat-choices">
                {[t`How do I get started with Penwold?`, t`What does the document scan do?`, t`What are Charter rules?`].map((chip) => (
                  <button key={chip} type="button" className="penwold-button" onClick={() => send(chip)}>
                    {chip}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <p className="penwold-chat-empty">
              <Trans>Ask Penwold a direct question. This lightweight chat does not scan the whole project yet, so it should answer quickly and stream cleanly.</Trans>
            </p>
          ))}
        {messages.map((message, index) => {
          const streaming = message === streamingReply;
          const confirmation =
            message.role === "assistant" && costTier(message.metadata?.usage) === "confirm"
              ? (() => {
                  const choices = confirmationChoices(message, choiceWords);
                  return { choices, made: confirmationMade(message, messages.slice(index + 1).find((next) => next.role === "user"), choices) };
                })()
              : null;
          const noText = messageText(message).trim() === "";
          return (
            <MessageView
              key={message.id}
              message={message}
              streaming={streaming}
              running={running}
              statusText={
                message.role === "assistant" && index === messages.length - 1 && running && (noText || (streaming && stalled))
                  ? statusLine(message, lastUser ? messageText(lastUser) : "", words)
                  : null
              }
              canBranch={savedId !== null}
              branching={branching}
              onBranch={(id) => void branch(id)}
              onAnswer={(approvalId, approved) => void answerApproval(chat, approvalId, approved)}
              confirmation={confirmation}
              onChoose={(choice) => choose(index, choice)}
              documentTitle={props.place}
              proposals={proposals}
              revealed={revealed === message.id}
            />
          );
        })}
        {props.after}
        {waitingReply && (
          <div className="penwold-chat-msg is-assistant" aria-live="polite">
            <div className="penwold-chat-who">Penwold</div>
            <p className="penwold-chat-status">{statusLine(null, lastUser ? messageText(lastUser) : "", words)}</p>
          </div>
        )}
        {status === "error" && worded && (
          <div className="penwold-chat-error" role="alert">
            <strong>
              <Trans>Penwold could not answer.</Trans>
            </strong>
            <p>{worded.text}</p>
            {worded.detail && (
              <details>
                <summary>
                  <Trans>Technical detail</Trans>
                </summary>
                <p>{worded.detail}</p>
              </details>
            )}
          </div>
        )}
      </div>
      {consent && (
        <ConsentBox
          estimate={consent.estimate}
          language={consent.prompt.language ?? "en"}
          onProceed={() => {
            setConsent(null);
            sendScan(consent.prompt, consent.documentId);
          }}
          onCancel={() => setConsent(null)}
        />
      )}
      <div className="penwold-chat-composer">
        {passage && (
          <div className="penwold-chat-passage">
            <strong>
              <Trans>Selected text included</Trans>
            </strong>
            <p>{passage.length > 180 ? `${passage.slice(0, 180)}...` : passage}</p>
            <span className="penwold-ai-muted">
              <Trans>{passage.length} chars</Trans>
            </span>
            <button type="button" className="penwold-icon-button" aria-label={t`Remove selected text from this question`} title={t`Remove selected text from this question`} onClick={() => setPassage(null)}>
              ×
            </button>
          </div>
        )}
        {advanced && (
          <div className="penwold-advanced-notice" role="note">
            <span>
              <Trans>This question will be answered by Penwold's advanced model.</Trans>
            </span>
            <button type="button" className="penwold-button" onClick={() => setAdvanced(false)}>
              <Trans>Don't spend it</Trans>
            </button>
          </div>
        )}
        {!keyed && !advanced && <KeyNotice status={preview} />}
        <div className="penwold-chat-field">
          <textarea
            rows={2}
            value={draft}
            aria-label={t`Message to Penwold`}
            placeholder={canAsk ? t`Write to Penwold...` : t`Add an AI key to start...`}
            disabled={!canAsk}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
          />
          {running ? (
            <button type="button" className="penwold-button" onClick={() => void stop()}>
              <Trans>Stop response</Trans>
            </button>
          ) : (
            <button type="button" className="penwold-button penwold-button-primary" disabled={(!canAsk && !advanced) || draft.trim() === ""} onClick={() => send(draft)}>
              <Trans>Send message</Trans>
            </button>
          )}
        </div>
        {!advanced && <ModelControls onChooseModel={(value) => chooseModel(handle, value)} guideUsable={guideOpen} />}
      </div>
    </>
  );
}

/** The message revealed from the search: scrolled to the middle once shown, and ringed for a while. */
function useReveal(messageId: string | undefined): string | null {
  const [ringed, setRinged] = useState<string | null>(null);
  useEffect(() => {
    if (!messageId) return;
    document.getElementById(`chat-msg-${messageId}`)?.scrollIntoView?.({ block: "center" });
    setRinged(messageId);
    const timer = setTimeout(() => setRinged(null), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [messageId]);
  return ringed;
}

/** Whether a streaming text (its length, or -1 when none streams) has not grown for a while. */
function useStalled(length: number): boolean {
  const [stalled, setStalled] = useState(false);
  useEffect(() => {
    setStalled(false);
    if (length < 0) return;
    const timer = setTimeout(() => setStalled(true), STALL_MS);
    return () => clearTimeout(timer);
  }, [length]);
  return stalled;
}
