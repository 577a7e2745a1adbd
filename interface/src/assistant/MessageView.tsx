import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import type { ChatMessage } from "./chatSession";
import { costTier, footerLabels, messageText, type ConfirmationChoice } from "./conversation";
import { ChecklistProposal, DocumentProposal, ScanOffer, SourceCheckProposal, type ProposalContext } from "./ProposalCards";
import { providerEntry, shortModelLabel } from "./providers";
import { ReplyText } from "./ReplyText";

/** How long "Copy message" reads "Copied". */
export const COPIED_MS = 1500;

export interface MessageViewProps {
  message: ChatMessage;
  streaming: boolean;
  running: boolean;
  /** The status line, shown while the reply has no text or its text has stalled. */
  statusText: string | null;
  /** A saved conversation offers branching from its messages. */
  canBranch: boolean;
  branching: boolean;
  onBranch(messageId: string): void;
  onAnswer(approvalId: string, approved: boolean): void;
  /** The confirmation of a `confirm` reply: its choices while unanswered, and the choice once made. */
  confirmation: { choices: ConfirmationChoice[]; made: string | null } | null;
  onChoose(choice: ConfirmationChoice): void;
  documentTitle: string;
  proposals: ProposalContext;
  onLaunchScan?(): void;
  /** Ringed: the message the conversation search led to. */
  revealed?: boolean;
}

type ToolPart = { type: string; state: string; input?: Record<string, unknown>; approval?: { id: string } };
const toolParts = (message: ChatMessage) => message.parts.filter((part) => part.type.startsWith("tool-")) as unknown as ToolPart[];
// Proposals have cards of their own: the service may mark them as waiting for
// the writer, but they never ask leave for a step.
const NOT_APPROVAL_CARDS = new Set(["tool-suggest_checklist_item", "tool-offer_document_scan", "tool-suggest_document", "tool-suggest_research"]);
const complete = (part: ToolPart) => part.state !== "input-streaming";
const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";

export function MessageView(props: MessageViewProps) {
  const { t } = useLingui();
  const { message } = props;
  const user = message.role === "user";
  const text = messageText(message);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // No clipboard here: the button stays as it was.
    }
  };

  const tools = toolParts(message);
  const shown = (type: string, ok: (input: Record<string, unknown>) => boolean) => tools.filter((part) => part.type === type && complete(part) && ok(part.input ?? {}));

  return (
    <div id={`chat-msg-${message.id}`} className={`penwold-chat-msg ${user ? "is-user" : "is-assistant"}${props.revealed ? " is-revealed" : ""}`}>
      <div className="penwold-chat-msg-head">
        <span className="penwold-chat-who">{user ? <Trans>You</Trans> : "Penwold"}</span>
        <span className="penwold-chat-msg-actions">
          <button type="button" className="penwold-link-button" onClick={() => void copy()}>
            {copied ? <Trans>Copied</Trans> : <Trans>Copy message</Trans>}
          </button>
          {props.canBranch && !props.streaming && (
            <button type="button" className="penwold-link-button" disabled={props.running || props.branching} onClick={() => props.onBranch(message.id)}>
              <Trans>Branch a new chat from here</Trans>
            </button>
          )}
        </span>
      </div>
      {user ? (
        <p className="penwold-chat-question">{text}</p>
      ) : (
        <>
          {message.parts.map((part, index) => (part.type === "text" ? <ReplyText key={index} text={part.text} mode={props.streaming ? "streaming" : "static"} /> : null))}
          {tools.map((part, index) => {
            if (NOT_APPROVAL_CARDS.has(part.type) || part.state !== "approval-requested" || !part.approval) return null;
            const id = part.approval.id;
            return <ApprovalCard key={index} tool={part.type.slice(5)} input={part.input ?? {}} disabled={props.running} onAnswer={(approved) => props.onAnswer(id, approved)} />;
          })}
          {props.statusText !== null && <p className="penwold-chat-status">{props.statusText}</p>}
          {shown("tool-suggest_checklist_item", (input) => filled(input.title)).map((part, index) => (
            <ChecklistProposal key={`c${index}`} input={part.input ?? {}} context={props.proposals} />
          ))}
          {props.onLaunchScan && shown("tool-offer_document_scan", () => true).length > 0 && <ScanOffer onLaunch={props.onLaunchScan} />}
          {shown("tool-suggest_research", (input) => filled(input.question) && filled(input.query)).map((part, index) => (
            <SourceCheckProposal key={`r${index}`} input={part.input ?? {}} context={props.proposals} />
          ))}
          {shown("tool-suggest_document", (input) => filled(input.title)).map((part, index) => (
            <DocumentProposal key={`d${index}`} input={part.input ?? {}} context={props.proposals} />
          ))}
          {!props.streaming && <ReplyFooter message={message} documentTitle={props.documentTitle} confirmed={props.confirmation?.made ?? null} />}
          {props.confirmation && props.confirmation.made === null && !props.streaming && (
            <div className="penwold-chat-choices" role="group" aria-label={t`Confirm the context`}>
              {props.confirmation.choices.map((choice) => (
                <button
                  key={choice.scope}
                  type="button"
                  className={`penwold-button${choice.primary ? " penwold-button-primary" : ""}`}
                  disabled={props.running}
                  onClick={() => props.onChoose(choice)}
                >
                  {choice.label}
                </button>
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}

function ReplyFooter({ message, documentTitle, confirmed }: { message: ChatMessage; documentTitle: string; confirmed: string | null }) {
  const metadata = message.metadata;
  if (!metadata) return null;
  const usage = metadata.usage;
  const tier = costTier(usage);
  const labels = tier === "cheap" ? [] : footerLabels([...(usage?.contextLabels ?? []), ...(metadata.usedContext ?? [])], documentTitle);
  const penwold = usage?.modelRole === "penwold";
  const model = penwold ? "Penwold" : metadata.model || metadata.provider ? shortModelLabel(metadata.provider, metadata.model) : "";
  const modelTitle = penwold ? "Penwold" : [providerEntry(metadata.provider ?? "")?.name ?? metadata.provider ?? "", metadata.model ?? ""].filter(Boolean).join(" · ");
  if (labels.length === 0 && !model && !tier && !confirmed) return null;
  return (
    <div className="penwold-chat-footer">
      {labels.map((label, index) => (
        <span key={index} className="penwold-chat-context">
          {label.word && `${label.word} `}
          {label.document ? <span className="penwold-chat-context-doc">{label.text}</span> : label.text}
        </span>
      ))}
      {model && (
        <span className="penwold-chat-model" title={modelTitle}>
          {model}
        </span>
      )}
      {tier && <span className={`penwold-chat-tier is-${tier}`}>{tier}</span>}
      {confirmed && (
        <span className="penwold-chat-confirmed">
          <Trans>Confirmed:</Trans> {confirmed}
        </span>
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
