import { Trans, useLingui } from "@lingui/react/macro";
import { useMemo } from "react";
import { createTextCounter, groupDigits } from "../stats/textStats";
import type { EditorDocument } from "../types";

/** Several documents selected together: their texts one after the other, read only. */
export function CombinedReadingView({ documents }: { documents: EditorDocument[] }) {
  const { t } = useLingui();
  const figures = useMemo(() => createTextCounter().count(documents.map((d) => d.contentText).join("\n\n")), [documents]);
  const statusLabel = (status: EditorDocument["status"]) =>
    status === "canon" ? t`Canon` : status === "material" ? t`Material (not exportable)` : t`Draft`;
  const count = documents.length;
  const words = groupDigits(figures.words);
  const chars = groupDigits(figures.chars);
  return (
    <div className="penwold-editor-pane penwold-combined">
      <div className="penwold-editor-scroll">
        <header className="penwold-combined-head">
          <h1 className="penwold-combined-title">
            <Trans>{count} selected documents</Trans>
          </h1>
          <p className="penwold-combined-note">
            <Trans>Combined reading view — not editable</Trans>
          </p>
        </header>
        {documents.map((doc) => (
          <article key={doc.id} className="penwold-combined-document" data-document-id={doc.id}>
            <p className="penwold-combined-status">{statusLabel(doc.status)}</p>
            <h2 className="penwold-combined-document-title">{doc.title}</h2>
            {doc.contentText.trim() === "" ? (
              <p className="penwold-combined-empty">
                <Trans>Empty document.</Trans>
              </p>
            ) : (
              doc.contentText.split(/\n{2,}/).map((paragraph, index) => (
                <p key={index} className="penwold-combined-paragraph">
                  {paragraph}
                </p>
              ))
            )}
          </article>
        ))}
      </div>
      <footer className="penwold-editor-footer">
        <span />
        <span className="penwold-editor-counts">
          <Trans>
            {words} words · {chars} chars
          </Trans>
        </span>
      </footer>
    </div>
  );
}
