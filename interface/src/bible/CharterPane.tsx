// The charter page: search and category filter, the note on rules over the
// limit, and the editor of one rule with its length as the assistant reads it.

import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import { useObservable } from "../lib/useObservable";
import type { CharterItem, Project } from "../workspace/records/types";
import { useWorkspace } from "../workspace/ui/context";
import { CHARTER_CATEGORIES, CHARTER_LAW_ITEM_LIMIT, RULE_LENGTH_LIMIT, filterRules, ruleLength, rulesOverTheLimit, shownCard } from "./cardRules";
import { useBible } from "./context";
import { Badge, Picker, TextField, optionsOf } from "./fields";
import { useLabels } from "./labels";
import { useCardMessages } from "./messages";
import { CardPageTools } from "./CardPageTools";
import { ProfileButton } from "./ProfileButton";

export function CharterPane({ project }: { project: Project }) {
  const { t } = useLingui();
  const { ops } = useBible();
  const labels = useLabels();
  const selection = useObservable(ops.selection);
  const [category, setCategory] = useState<string | null>(null);
  const rules = project.charterItems;
  const passing = filterRules(rules, selection.query, category);
  const rule = shownCard(passing, rules, selection.selectedCardId);
  const over = rulesOverTheLimit(rules).size;
  return (
    <article className="penwold-main-page penwold-card-page" data-project-tab="story-bible">
      <CardPageTools
        searchLabel={t`Search Charter`}
        filter={{
          label: t`Category`,
          allLabel: t`All categories`,
          value: category,
          options: CHARTER_CATEGORIES.map((c) => ({ value: c, label: labels.category[c] ?? c })),
          onChange: setCategory,
        }}
      />
      {over > 0 && (
        <p className="penwold-pane-note" data-charter-over-limit={over}>
          <Trans>
            Only the {CHARTER_LAW_ITEM_LIMIT} most recently edited accepted rules are sent with every reply. {over} more are accepted but not in force — editing one brings it back, and displaces another.
          </Trans>
        </p>
      )}
      {rules.length === 0 ? (
        <p className="penwold-pane-note">
          <Trans>Run Read Document to let Penwold propose the first project reading rules, or add one manually.</Trans>
        </p>
      ) : rule ? (
        <RuleEditor key={rule.id} rule={rule} />
      ) : passing.length === 0 ? (
        <p className="penwold-pane-note">
          <Trans>No charter items match this search.</Trans>
        </p>
      ) : (
        <p className="penwold-pane-note">
          <Trans>Select a charter item to edit the card.</Trans>
        </p>
      )}
    </article>
  );
}

function RuleEditor({ rule }: { rule: CharterItem }) {
  const { t } = useLingui();
  const { dialogs } = useWorkspace();
  const { ops } = useBible();
  const labels = useLabels();
  const messages = useCardMessages();
  const [saving, setSaving] = useState(false);
  const [title, setTitle] = useState(rule.title);
  const [content, setContent] = useState(rule.content);
  const length = ruleLength(title, content);
  const tooLong = length > RULE_LENGTH_LIMIT;

  const save = async (change: Partial<Pick<CharterItem, "title" | "content" | "evidence" | "state">>) => {
    setSaving(true);
    const ok = await ops.save("charter", rule.id, { title: rule.title, content: rule.content, evidence: rule.evidence, state: rule.state, ...change }, messages.save("charter"));
    setSaving(false);
    return ok;
  };
  const remove = async () => {
    const name = rule.title || t`Untitled`;
    const yes = await dialogs.confirm({ title: t`Delete "${name}"?`, description: t`The Charter item is removed from this project.`, confirmLabel: t`Delete`, destructive: true });
    if (yes) await ops.remove("charter", [rule.id], messages.remove("charter"));
  };

  return (
    <section className="penwold-card-editor" data-card-editor={rule.id}>
      <header className="penwold-card-editor-head">
        <div>
          <p className="penwold-card-badges">
            <Badge>{labels.category[rule.category] ?? rule.category}</Badge>
            <Badge>{labels.state[rule.state] ?? rule.state}</Badge>
          </p>
          <p className="penwold-eyebrow">{saving ? t`Saving...` : rule.document?.title ?? t`Project-level suggestion`}</p>
        </div>
        <button type="button" className="penwold-button penwold-button-danger" onClick={() => void remove()}>
          <Trans>Delete</Trans>
        </button>
      </header>
      <ProfileButton type="charter" card={rule} />
      <div className="penwold-card-fields">
        <label className="penwold-field">
          <span className="penwold-field-label">{t`Title`}</span>
          <input className="penwold-field-input" aria-label={t`Title`} value={title} onChange={(e) => setTitle(e.currentTarget.value)} onBlur={() => title !== rule.title && void save({ title })} />
        </label>
        <label className="penwold-field">
          <span className="penwold-field-label">
            {t`Rule`}{" "}
            <span className={`penwold-rule-length${tooLong ? " is-over" : ""}`} title={t`Title and rule together, as the assistant reads them. Past the limit the rule is cut.`}>
              {length}/{RULE_LENGTH_LIMIT}
            </span>
          </span>
          <textarea className="penwold-field-input" aria-label={t`Rule`} rows={4} value={content} onChange={(e) => setContent(e.currentTarget.value)} onBlur={() => content !== rule.content && void save({ content })} />
          {tooLong && (
            <span className="penwold-field-warning">
              <Trans>Past this the rule is cut short before the assistant reads it. Title and rule count together.</Trans>
            </span>
          )}
        </label>
        <TextField label={t`Evidence`} value={rule.evidence} placeholder={t`No evidence recorded.`} multiline onSave={(evidence) => void save({ evidence })} />
        <Picker
          label={t`State`}
          value={rule.state}
          options={optionsOf(["open", "accepted", "resolved"], labels.state)}
          onSave={(state) => save({ state: state as CharterItem["state"] })}
        />
      </div>
    </section>
  );
}
