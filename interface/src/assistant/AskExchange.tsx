import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useRef, useState } from "react";
import { activeConfig } from "./activeConfig";
import { askBody, runAsk, type AskError, type AskOutcome, type AskPhase } from "./askSession";
import { useAssistant } from "./context";
import { ChecklistProposal, SourceCheckProposal, type ProposalContext } from "./ProposalCards";
import { hasKey } from "./providers";
import { ReplyText } from "./ReplyText";
import { useAssistantSettings, useKeys } from "./settingsStore";

/** A question sent from the collapsed bar, acted on once (by its key). */
export interface AskPrompt {
  key: number;
  question: string;
}

export interface AskExchangeProps {
  projectId: string;
  documentId: string | null;
  selectedText: string | null;
  prompt: AskPrompt | null;
  /** The prompt has been acted on. */
  onConsumed?(): void;
  send(body: unknown, signal?: AbortSignal): Promise<Response>;
  onProjectChanged(): void;
  /** For the answer's checklist and source-check suggestions. */
  proposals?: ProposalContext;
}

interface Exchange {
  key: number;
  question: string;
  phase: AskPhase | null;
  partial: string;
  outcome: AskOutcome | null;
}

/** A word with underscores as a label: "slow_scene" reads "Slow Scene". */
const spaced = (word: string) =>
  word
    .split("_")
    .filter(Boolean)
    .map((part) => part[0]!.toUpperCase() + part.slice(1))
    .join(" ");

/** The exchanges started from the collapsed bar, under the conversation: phases, the streamed answer, then the result. */
export function AskExchanges(props: AskExchangeProps) {
  const { t } = useLingui();
  const { keys: keyStore } = useAssistant();
  const settings = useAssistantSettings();
  const keys = useKeys();
  const [exchanges, setExchanges] = useState<Exchange[]>([]);
  const [refused, setRefused] = useState(false);
  const running = useRef<AbortController | null>(null);
  const threadId = useRef<string | null>(null);
  const latest = useRef({ props, settings, keys });
  latest.current = { props, settings, keys };
  const acted = useRef<number | null>(null);
  useEffect(() => () => running.current?.abort(), []);

  const update = (key: number, change: Partial<Exchange>) => setExchanges((current) => current.map((exchange) => (exchange.key === key ? { ...exchange, ...change } : exchange)));

  const ask = async (prompt: AskPrompt) => {
    if (running.current) {
      setRefused(true);
      return;
    }
    setRefused(false);
    const { props: now, settings: s, keys: k } = latest.current;
    const abort = new AbortController();
    running.current = abort;
    setExchanges((current) => [...current, { key: prompt.key, question: prompt.question, phase: null, partial: "", outcome: null }]);
    const research = s.activeResearchProvider;
    const body = askBody(
      {
        projectId: now.projectId,
        documentId: now.documentId,
        threadId: threadId.current,
        question: prompt.question,
        displayQuestion: prompt.question,
        selectedText: now.selectedText,
        contextLevel: s.contextLevel,
        researchProvider: { provider: research, configured: research !== "none" && hasKey(k[research]) },
      },
      activeConfig(s, k),
    );
    const outcome = await runAsk({
      send: (request, signal) => latest.current.props.send(request, signal),
      body,
      signal: abort.signal,
      words: {
        openFailed: t`Penwold could not open the AI stream.`,
        closedEarly: t`Penwold closed the stream without a response.`,
        notCompleted: t`Penwold could not complete this request.`,
        unexpected: t`An unexpected server error interrupted the request.`,
      },
      onPhase: (phase) => !abort.signal.aborted && update(prompt.key, { phase }),
      onPartial: (partial) => !abort.signal.aborted && update(prompt.key, { partial }),
      secrets: Object.values(keyStore.keys.get()),
    });
    if (running.current === abort) running.current = null;
    // A stopped request leaves nothing behind.
    if (outcome.kind === "stopped") {
      setExchanges((current) => current.filter((exchange) => exchange.key !== prompt.key));
      return;
    }
    update(prompt.key, { outcome });
    if (outcome.kind === "result") {
      if (outcome.result.threadId) threadId.current = outcome.result.threadId;
      latest.current.props.onProjectChanged();
    }
  };

  useEffect(() => {
    const prompt = props.prompt;
    if (!prompt || acted.current === prompt.key || prompt.question.trim() === "") return;
    acted.current = prompt.key;
    latest.current.props.onConsumed?.();
    void ask({ key: prompt.key, question: prompt.question.trim() });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- each prompt once; `ask` reads the latest state
  }, [props.prompt]);

  const phaseWords: Record<AskPhase, string> = {
    "reading-document": t`Scanning this document`,
    "updating-memory": t`Updating project memory`,
    "loading-context": t`Gathering project context`,
    "asking-model": t`Preparing the scan report`,
    "saving-answer": t`Saving this exchange`,
  };
  const typeWords: Record<string, string> = { low: t`Low`, medium: t`Medium`, high: t`High`, fiction: t`Fiction`, nonfiction: t`Non-fiction`, mixed: t`Mixed`, unknown: t`Unknown` };
  const label = (word: string) => typeWords[word] ?? spaced(word);

  if (exchanges.length === 0 && !refused) return null;
  return (
    <>
      {exchanges.map((exchange) => (
        <div key={exchange.key} className="penwold-ask-exchange">
          <div className="penwold-chat-msg is-user">
            <div className="penwold-chat-who">
              <Trans>You</Trans>
            </div>
            <p className="penwold-chat-question">{exchange.question}</p>
          </div>
          <div className="penwold-chat-msg is-assistant" aria-live="polite">
            <div className="penwold-chat-who">Penwold</div>
            {exchange.outcome === null && (
              <>
                <p className="penwold-chat-status" role="status">
                  {exchange.phase ? phaseWords[exchange.phase] : exchange.partial ? <Trans>Typing</Trans> : <Trans>Penwold is moving through the request one real step at a time.</Trans>}
                </p>
                {exchange.partial && <ReplyText text={exchange.partial} mode="streaming" />}
                <button type="button" className="penwold-button" onClick={() => running.current?.abort()}>
                  <Trans>Stop</Trans>
                </button>
              </>
            )}
            {exchange.outcome?.kind === "result" && <AskAnswer result={exchange.outcome.result} label={label} proposals={props.proposals} />}
            {exchange.outcome?.kind === "error" && <AskFailure error={exchange.outcome.error} label={label} />}
          </div>
        </div>
      ))}
      {refused && (
        <div className="penwold-chat-error" role="alert">
          <strong>
            <Trans>Penwold is already working on a request.</Trans>
          </strong>
          <p>
            <Trans>Wait for the current response, or stop it before starting another one.</Trans>
          </p>
        </div>
      )}
    </>
  );
}

function AskAnswer({ result, label, proposals }: { result: Extract<AskOutcome, { kind: "result" }>["result"]; label(word: string): string; proposals?: ProposalContext | undefined }) {
  const research = result.researchRequest;
  const confidence = result.confidence ? label(result.confidence) : "";
  const usage = result.usage;
  const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value.toLocaleString() : "—");
  return (
    <>
      <ReplyText text={result.answer} mode="static" />
      {result.basis.length > 0 && (
        <section className="penwold-ask-section">
          <strong>
            <Trans>Basis</Trans>
          </strong>{" "}
          <span className="penwold-ai-muted">
            <Trans>Why Penwold says this</Trans>
          </span>
          <ul>
            {result.basis.map((entry, index) => (
              <li key={index}>{entry}</li>
            ))}
          </ul>
        </section>
      )}
      {result.limits.length > 0 && (
        <section className="penwold-ask-section">
          <strong>
            <Trans>Limits</Trans>
          </strong>{" "}
          <span className="penwold-ai-muted">
            <Trans>What Penwold could not verify</Trans>
          </span>
          <ul>
            {result.limits.map((entry, index) => (
              <li key={index}>{entry}</li>
            ))}
          </ul>
        </section>
      )}
      {confidence && (
        <p className="penwold-chat-footer">
          <Trans>{confidence} confidence</Trans>
        </p>
      )}
      {proposals && result.checklistSuggestion && <ChecklistProposal input={{ ...result.checklistSuggestion }} context={proposals} />}
      {proposals && research && typeof research.question === "string" && typeof research.query === "string" && research.question !== "" && research.query !== "" && (
        <SourceCheckProposal input={research} context={proposals} />
      )}
      {usage && (
        <details className="penwold-ask-section">
          <summary>
            <Trans>Run details</Trans>
          </summary>
          <dl className="penwold-ai-usage-grid">
            <dt>
              <Trans>Input</Trans>
            </dt>
            <dd>{number(usage.inputTokens)}</dd>
            <dt>
              <Trans>Output</Trans>
            </dt>
            <dd>{number(usage.outputTokens)}</dd>
            <dt>
              <Trans>Total</Trans>
            </dt>
            <dd>{number(usage.totalTokens)}</dd>
          </dl>
        </details>
      )}
    </>
  );
}

function AskFailure({ error, label }: { error: AskError; label(word: string): string }) {
  return (
    <div className="penwold-chat-error" role="alert">
      <strong>
        <Trans>Penwold could not answer.</Trans>
      </strong>
      {error.type === "timeout" ? (
        <p>
          <Trans>The AI service is busy right now and did not answer. Nothing was read and nothing was saved — wait a moment and try again.</Trans>
        </p>
      ) : (
        <>
          <span className="penwold-chat-tier">{label(error.type)}</span>
          <p>{error.message}</p>
        </>
      )}
      {error.detail && (
        <details>
          <summary>
            <Trans>Technical detail</Trans>
          </summary>
          <p>{error.detail}</p>
        </details>
      )}
    </div>
  );
}
