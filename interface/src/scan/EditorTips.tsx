// The card at the lower left of the editor: the scan tip, else the brief
// tip, else the advanced-reading offer; one at a time. Acting on or
// dismissing a tip records it in the writer's tips (`onTipsChange`).

import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useState } from "react";
import { advancedOffer, afterTip, briefTipShows, readAdvancedStatus, readTips, scanTipShows, READING_QUESTION, type AdvancedStatus, type TipContext } from "./tips";
import "./scan.css";

export interface EditorTipsProps extends Omit<TipContext, "tips"> {
  /** The writer's tips as stored (read leniently). */
  tips: unknown;
  onTipsChange(next: ReturnType<typeof readTips>): void;
  projectId: string;
  documentId: string | null;
  words: number;
  /** The service's advanced-reading status (asked per project and document). */
  advancedStatus(projectId: string, documentId?: string): Promise<unknown>;
  onScan(): void;
  onOpenBrief(): void;
  /** Puts the advanced question in the assistant's composer. */
  onTakeOffer(question: string): void;
}

export function EditorTips(props: EditorTipsProps) {
  const { t } = useLingui();
  const tips = readTips(props.tips);
  const [status, setStatus] = useState<AdvancedStatus | null>(null);
  const { projectId, documentId, advancedStatus } = props;

  useEffect(() => {
    let live = true;
    setStatus(null);
    Promise.resolve()
      .then(() => advancedStatus(projectId, documentId ?? undefined))
      .then(
        (raw) => live && setStatus(readAdvancedStatus(raw)),
        () => live && setStatus(null),
      );
    return () => {
      live = false;
    };
  }, [advancedStatus, projectId, documentId]);

  const record = (tip: "scan" | "brief" | "offer", declined: boolean) => props.onTipsChange(afterTip(tips, tip, declined, new Date()));

  const context: TipContext = { ...props, tips };
  if (scanTipShows(context))
    return (
      <aside className="penwold-editor-tip" aria-label={t`Tip`}>
        <strong>
          <Trans>This might be a good moment for a Scan</Trans>
        </strong>
        <p>
          <Trans>Let Penwold read this document and fill in the project cards for you.</Trans>
        </p>
        <div className="penwold-editor-tip-actions">
          <button type="button" className="penwold-button is-primary" onClick={() => (record("scan", false), props.onScan())}>
            <Trans>Scan</Trans>
          </button>
          <button type="button" className="penwold-button" onClick={() => record("scan", true)}>
            <Trans>Not now</Trans>
          </button>
          <a href="/docs#the-scan" target="_blank" rel="noreferrer">
            <Trans>What a Scan does</Trans>
          </a>
        </div>
      </aside>
    );
  if (briefTipShows(context))
    return (
      <aside className="penwold-editor-tip" aria-label={t`Tip`}>
        <strong>
          <Trans>Penwold knows what you wrote. Not where it is going.</Trans>
        </strong>
        <p>
          <Trans>The Brief is where you say that — and Penwold will tell you when a chapter drifts from it.</Trans>
        </p>
        <div className="penwold-editor-tip-actions">
          <button type="button" className="penwold-button is-primary" onClick={() => (record("brief", false), props.onOpenBrief())}>
            <Trans>Open the Brief</Trans>
          </button>
          <button type="button" className="penwold-button" onClick={() => record("brief", true)}>
            <Trans>Not now</Trans>
          </button>
          <a href="/docs#the-brief" target="_blank" rel="noreferrer">
            <Trans>What the Brief is for</Trans>
          </a>
        </div>
      </aside>
    );
  const offer = props.document ? advancedOffer({ tips, status, anyScanned: props.anyScanned, words: props.words, now: Date.now() }) : null;
  if (!offer) return null;
  const take = async () => {
    record("offer", false);
    let fresh = status;
    try {
      fresh = readAdvancedStatus(await advancedStatus(projectId, documentId ?? undefined));
    } catch {
      // The status already known stands.
    }
    props.onTakeOffer(offer === "rerun" && fresh?.lastQuestion ? fresh.lastQuestion : READING_QUESTION);
  };
  return (
    <aside className="penwold-editor-tip" aria-label={t`Tip`} data-offer={offer}>
      <strong>{offer === "reading" ? <Trans>Let an advanced model read this chapter</Trans> : <Trans>Try an advanced model. On Penwold.</Trans>}</strong>
      <p>
        {offer === "reading" ? (
          <Trans>Penwold is giving you an editorial reading of the whole chapter: what works, what does not, and what it promises.</Trans>
        ) : (
          <Trans>Penwold will ask your last question again of an advanced model, so you can compare the two answers.</Trans>
        )}
      </p>
      <div className="penwold-editor-tip-actions">
        <button type="button" className="penwold-button is-primary" onClick={() => void take()}>
          {offer === "reading" ? <Trans>Try it</Trans> : <Trans>Ask it again</Trans>}
        </button>
        <button type="button" className="penwold-button" onClick={() => record("offer", true)}>
          <Trans>Not now</Trans>
        </button>
      </div>
    </aside>
  );
}
