// The periods page: search, and the editor of one period with its evidence.

import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import { useObservable } from "../lib/useObservable";
import type { Period, Project } from "../workspace/records/types";
import { useWorkspace } from "../workspace/ui/context";
import { CARD_STATUSES, filterPeriods, periodExcerpts, shownCard } from "./cardRules";
import { useBible } from "./context";
import { Badge, Picker, TextField, optionsOf } from "./fields";
import { useLabels } from "./labels";
import { CardPageTools } from "./CardPageTools";
import { useCardMessages } from "./messages";

export function PeriodsPane({ project }: { project: Project }) {
  const { t } = useLingui();
  const { ops } = useBible();
  const selection = useObservable(ops.selection);
  const passing = filterPeriods(project.periods, selection.query);
  const period = shownCard(passing, project.periods, selection.selectedCardId);
  return (
    <article className="penwold-main-page penwold-card-page" data-project-tab="periods">
      <CardPageTools searchLabel={t`Search periods`} />
      {project.periods.length === 0 ? (
        <p className="penwold-pane-note">
          <Trans>
            Scan a chapter to record when it happens, or add a period yourself — then drag them in the documents column into the order the story runs in, which is not always the order it is read in.
          </Trans>
        </p>
      ) : period ? (
        <PeriodEditor key={period.id} period={period} />
      ) : (
        <p className="penwold-pane-note">
          <Trans>No periods match this search.</Trans>
        </p>
      )}
    </article>
  );
}

function PeriodEditor({ period }: { period: Period }) {
  const { t } = useLingui();
  const { dialogs } = useWorkspace();
  const { ops } = useBible();
  const labels = useLabels();
  const messages = useCardMessages();
  const selection = useObservable(ops.selection);
  const [saving, setSaving] = useState(false);
  const save = async (change: Record<string, unknown>) => {
    setSaving(true);
    const ok = await ops.save("period", period.id, change, messages.save("period"), true);
    setSaving(false);
    return ok;
  };
  const remove = async () => {
    const ids = selection.selectedCardIds.length > 0 ? selection.selectedCardIds : [period.id];
    const count = ids.length;
    const yes = await dialogs.confirm({
      title: count > 1 ? t`Delete ${count} selected periods?` : t`Delete this period?`,
      description: t`The documents are not touched — only this entry in the story's order.`,
      confirmLabel: t`Delete`,
      destructive: true,
    });
    if (!yes) return;
    ops.selection.set((s) => ({ ...s, selectedCardId: null, selectedCardIds: [], selectionAnchorId: null }));
    await ops.remove("period", ids, messages.remove("period"));
  };
  const excerpts = periodExcerpts(period);
  return (
    <section className="penwold-card-editor" data-card-editor={period.id}>
      <header className="penwold-card-editor-head">
        <div>
          <h1 className="penwold-main-title">{period.name || t`Untitled period`}</h1>
          <p className="penwold-card-badges">
            <Badge>{labels.status[period.status]}</Badge>
          </p>
          <p className="penwold-eyebrow">{saving ? t`Saving...` : t`Editable period card`}</p>
        </div>
        <button type="button" className="penwold-button penwold-button-danger" onClick={() => void remove()}>
          <Trans>Delete</Trans>
        </button>
      </header>
      <div className="penwold-card-fields">
        <TextField label={t`Name`} value={period.name} placeholder={t`When does this part of the story happen?`} onSave={(name) => void save({ name })} />
        <Picker label={t`Status`} value={period.status} options={optionsOf(CARD_STATUSES, labels.status)} onSave={(status) => save({ status })} />
        <TextField label={t`Notes`} value={period.summary} placeholder={t`Anything worth remembering about this period.`} multiline onSave={(summary) => void save({ summary })} />
      </div>
      {excerpts.length > 0 && (
        <section className="penwold-evidence">
          <h2 className="penwold-field-label">
            <Trans>Evidence</Trans>
          </h2>
          <ul className="penwold-evidence-list">
            {excerpts.map((text, i) => (
              <li key={i} className="penwold-evidence-item">
                <q>{text}</q>
              </li>
            ))}
          </ul>
        </section>
      )}
    </section>
  );
}
