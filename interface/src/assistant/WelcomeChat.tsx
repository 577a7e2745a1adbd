import { useChat } from "@ai-sdk/react";
import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { activeConfig } from "./activeConfig";
import { createChatSession, turnErrorText, type ChatMessage } from "./chatSession";
import { useAssistant } from "./context";
import { messageText } from "./conversation";
import { hasKey } from "./providers";
import { ReplyText } from "./ReplyText";
import { useAssistantSettings, useKeys } from "./settingsStore";
import "./assistant.css";

/**
 * The small chat of the Editorial Desk before the writer has a project: text
 * only, no conversation kept, every turn about how the program works.
 */
export function WelcomeChat({ chatTurn }: { chatTurn(body: unknown, signal?: AbortSignal): Promise<Response> }) {
  const { t } = useLingui();
  const { keys: keyStore } = useAssistant();
  const settings = useAssistantSettings();
  const keys = useKeys();
  const [draft, setDraft] = useState("");
  const latest = useRef({ settings, keys, chatTurn });
  latest.current = { settings, keys, chatTurn };
  const chat = useMemo(
    () =>
      createChatSession({
        messages: [],
        defaults: () => ({
          projectId: null,
          documentId: null,
          threadId: null,
          newThread: false,
          config: activeConfig(latest.current.settings, latest.current.keys),
          researchConfig: null,
          language: "auto",
          usePenwoldRouter: false,
        }),
        send: (body, signal) => latest.current.chatTurn(body, signal),
        onSettled: () => {},
        secrets: () => Object.values(keyStore.keys.get()),
      }),
    [keyStore],
  );
  const { messages, status, error, stop } = useChat<ChatMessage>({ chat, experimental_throttle: 40 });
  useEffect(() => () => void chat.stop(), [chat]);
  const keyed = hasKey(keys[settings.activeProvider]);
  const running = status === "submitted" || status === "streaming";

  const send = (text: string) => {
    const question = text.trim();
    if (question === "" || running || !keyed) return;
    setDraft("");
    void chat.sendMessage({ role: "user", parts: [{ type: "text", text: question }] }, { body: { selectedText: null, confirmedContext: null, scan: null } });
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send(draft);
    }
  };
  const chips = [t`What is Penwold, in short?`, t`How do I start my first project?`, t`What does the document scan do?`];
  const worded = turnErrorText(error, Object.values(keys));
  const last = messages.at(-1);
  const thinking = running && (last?.role === "user" || (last?.role === "assistant" && messageText(last).trim() === ""));

  return (
    <section className="penwold-chat penwold-welcome-chat" aria-label={t`Penwold AI`}>
      <header className="penwold-chat-header">
        <h3 className="penwold-chat-title">
          <Trans>Penwold AI</Trans>
        </h3>
        <span className="penwold-ai-muted">
          <Trans>Ask before you start</Trans>
        </span>
      </header>
      <div className="penwold-chat-messages">
        <div className="penwold-chat-msg is-assistant">
          <p className="penwold-chat-question">
            <strong>
              <Trans>Hi, I'm Penwold.</Trans>
            </strong>{" "}
            <Trans>No projects yet — perfect time to ask me anything about how this place works. Or jump straight in with the buttons on the left.</Trans>
          </p>
          {messages.length === 0 && (
            <div className="penwold-chat-choices">
              {chips.map((chip) => (
                <button key={chip} type="button" className="penwold-button" disabled={!keyed} onClick={() => send(chip)}>
                  {chip}
                </button>
              ))}
            </div>
          )}
        </div>
        {messages.map((message) =>
          message.role === "user" ? (
            <div key={message.id} className="penwold-chat-msg is-user">
              <p className="penwold-chat-question">{messageText(message)}</p>
            </div>
          ) : (
            <div key={message.id} className="penwold-chat-msg is-assistant">
              <ReplyText text={messageText(message)} mode="static" />
            </div>
          ),
        )}
        {thinking && (
          <p className="penwold-chat-status" role="status">
            <Trans>Penwold is thinking…</Trans>
          </p>
        )}
        {status === "error" && worded && (
          <div className="penwold-chat-error" role="alert">
            <strong>
              <Trans>Penwold could not answer.</Trans>
            </strong>
            <p>{worded.text}</p>
          </div>
        )}
      </div>
      <div className="penwold-chat-field">
        <textarea
          rows={2}
          value={draft}
          aria-label={t`Message to Penwold`}
          placeholder={keyed ? t`Ask Penwold anything...` : t`Add an AI key to start...`}
          disabled={!keyed}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {running ? (
          <button type="button" className="penwold-button" onClick={() => void stop()}>
            <Trans>Stop response</Trans>
          </button>
        ) : (
          <button type="button" className="penwold-button penwold-button-primary" disabled={!keyed || draft.trim() === ""} onClick={() => send(draft)}>
            <Trans>Send message</Trans>
          </button>
        )}
      </div>
    </section>
  );
}
