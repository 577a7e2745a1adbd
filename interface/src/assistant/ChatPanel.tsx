import { useChat } from "@ai-sdk/react";
import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { activeConfig, activeResearchConfig, chooseModel } from "./activeConfig";
import { answerApproval, createChatSession, turnErrorText, type ChatMessage } from "./chatSession";
import { useAssistant } from "./context";
import { messageText, readConversation, statusLine, type LoadedConversation, type StatusWords } from "./conversation";
import { KeyNotice, usePreviewStatus } from "./KeyNotice";
import { ModelControls } from "./ModelControls";
import { hasKey } from "./providers";
import { ReplyText } from "./ReplyText";
import { ConsentBox } from "../scan/ConsentBox";
import { asksConsent, readEstimate, type ReadEstimate } from "../scan/scanPrompts";
import { useAssistantSettings, useKeys } from "./settingsStore";
import "./assistant.css";

export interface ChatPanelRequests {
  chatTurn(body: unknown, signal?: AbortSignal): Promise<Response>;
  chatThread(projectId: string, threadId?: string | null): Promise<unknown>;
  /** The size of a scan's read; a failure counts as no estimate. */
  readEstimate?(documentId: string, model?: string): Promise<unknown>;
}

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

type Loaded = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready"; conversation: LoadedConversation; fresh: boolean; serial: number };

const errorOf = (error: unknown, fallback: string) => {
  const body = error !== null && typeof error === "object" ? (error as { message?: unknown; error?: unknown }) : {};
  if (typeof body.error === "string" && body.error !== "") return body.error;
  return typeof body.message === "string" && body.message !== "" ? body.message : fallback;
};

/** The assistant in the right column: one conversation at a time, its composer and its replies. */
export function ChatPanel(props: ChatPanelProps) {
  const { t } = useLingui();
  const { projectId, requests } = props;
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });

  useEffect(() => {
    let live = true;
    requests.chatThread(projectId).then(
      (reply) => live && setLoaded({ kind: "ready", conversation: readConversation(reply, t`Penwold chat`), fresh: false, serial: 0 }),
      (error: unknown) => live && setLoaded({ kind: "failed", error: errorOf(error, t`Could not load Penwold chat.`) }),
    );
    return () => {
      live = false;
    };
  }, [projectId, requests, t]);

  const startNew = () => {
    if (loaded.kind === "ready" && loaded.fresh && loaded.conversation.messages.length === 0) return;
    setLoaded((current) => ({
      kind: "ready",
      conversation: { threadId: null, title: t`New conversation`, messages: [] },
      fresh: true,
      serial: (current.kind === "ready" ? current.serial : 0) + 1,
    }));
  };

  return (
    <div className="penwold-chat" data-state={loaded.kind}>
      <header className="penwold-chat-header">
        <h3 className="penwold-chat-title">
          <Trans>Penwold AI</Trans> · {props.place}
        </h3>
        <button type="button" className="penwold-icon-button" onClick={startNew} aria-label={t`New conversation`} title={t`New conversation`}>
          +
        </button>
        <SettingsButton />
        <button type="button" className="penwold-icon-button" onClick={props.onCollapse} aria-label={t`Collapse Penwold AI`} title={t`Collapse Penwold AI`}>
          ×
        </button>
      </header>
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
      {loaded.kind === "ready" && <Conversation key={`${loaded.conversation.threadId ?? "new"}:${loaded.serial}`} {...props} loaded={loaded.conversation} fresh={loaded.fresh} />}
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

function Conversation(props: ChatPanelProps & { loaded: LoadedConversation; fresh: boolean }) {
  const { t } = useLingui();
  const { settings: handle, keys: keyStore } = useAssistant();
  const settings = useAssistantSettings();
  const keys = useKeys();
  const thread = useRef({ threadId: props.loaded.threadId, newThread: props.fresh });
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
        onThreadId: (id) => {
          thread.current = { threadId: id, newThread: false };
        },
        onSettled: () => {
          const now = latest.current.props;
          now.onProjectChanged();
          now.requests.chatThread(now.projectId, thread.current.threadId).then(
            (reply) => {
              const loaded = readConversation(reply, "");
              if (loaded.threadId) thread.current = { threadId: loaded.threadId, newThread: false };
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

  const send = (
    text: string,
    handed?: { selectedText?: string | undefined; language?: string | undefined; scan?: { documentId: string; prompt: string } },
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
          confirmedContext: null,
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

  return (
    <>
      <div className="penwold-chat-messages" data-title={title}>
        {messages.length === 0 && !waitingReply && (
          <p className="penwold-chat-empty">
            <Trans>Ask Penwold a direct question. This lightweight chat does not scan the whole project yet, so it should answer quickly and stream cleanly.</Trans>
          </p>
        )}
        {messages.map((message, index) => (
          <MessageView
            key={message.id}
            message={message}
            streaming={status === "streaming" && index === messages.length - 1 && message.role === "assistant"}
            running={running}
            statusText={statusLine(message, lastUser ? messageText(lastUser) : "", words)}
            onAnswer={(approvalId, approved) => void answerApproval(chat, approvalId, approved)}
          />
        ))}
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

const NOT_APPROVAL_CARDS = new Set(["tool-suggest_checklist_item", "tool-offer_document_scan"]);

function MessageView({
  message,
  streaming,
  running,
  statusText,
  onAnswer,
}: {
  message: ChatMessage;
  streaming: boolean;
  running: boolean;
  statusText: string;
  onAnswer(approvalId: string, approved: boolean): void;
}) {
  const user = message.role === "user";
  const text = messageText(message);
  return (
    <div id={`chat-msg-${message.id}`} className={`penwold-chat-msg ${user ? "is-user" : "is-assistant"}`}>
      <div className="penwold-chat-who">{user ? <Trans>You</Trans> : "Penwold"}</div>
      {user ? (
        <p className="penwold-chat-question">{text}</p>
      ) : (
        <>
          {message.parts.map((part, index) =>
            part.type === "text" ? <ReplyText key={index} text={part.text} mode={streaming ? "streaming" : "static"} /> : null,
          )}
          {message.parts.map((part, index) => {
            if (!part.type.startsWith("tool-") || NOT_APPROVAL_CARDS.has(part.type)) return null;
            const tool = part as { state: string; input?: Record<string, unknown>; approval?: { id: string } };
            if (tool.state !== "approval-requested" || !tool.approval) return null;
            return <ApprovalCard key={index} tool={part.type.slice(5)} input={tool.input ?? {}} disabled={running} onAnswer={(approved) => onAnswer(tool.approval!.id, approved)} />;
          })}
          {text.trim() === "" && (streaming || running) && <p className="penwold-chat-status">{statusText}</p>}
        </>
      )}
    </div>
  );
}

function ApprovalCard({ tool, input, disabled, onAnswer }: { tool: string; input: Record<string, unknown>; disabled: boolean; onAnswer(approved: boolean): void }) {
  const query = typeof input.query === "string" ? input.query : "";
  const title = typeof input.title === "string" && input.title !== "" ? input.title : null;
  return (
    <div className="penwold-chat-approval" role="group">
      {tool === "search_sources" ? (
        <p>
          <Trans>Penwold would like to search the web for sources</Trans>
          {query && (
            <>
              : <strong>“{query}”</strong>
            </>
          )}
          <Trans>. The search uses your research provider and its results can be saved to Sources.</Trans>
        </p>
      ) : (
        <p>
          <Trans>Penwold would like to read</Trans> {title ? `“${title}”` : <Trans>a long document</Trans>} <Trans>in full. It is a longer read, so it spends more tokens.</Trans>
        </p>
      )}
      <div className="penwold-chat-approval-actions">
        <button type="button" className="penwold-button penwold-button-primary" disabled={disabled} onClick={() => onAnswer(true)}>
          {tool === "search_sources" ? <Trans>Search</Trans> : <Trans>Read it</Trans>}
        </button>
        <button type="button" className="penwold-button" disabled={disabled} onClick={() => onAnswer(false)}>
          <Trans>Not now</Trans>
        </button>
      </div>
    </div>
  );
}
