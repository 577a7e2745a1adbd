// The characters and locations pages: search and document filter, and the
// editor of one card with its aliases, evidence, merge and profile document.

import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import { useObservable } from "../lib/useObservable";
import { parseEvidenceJson } from "../workspace/records/json";
import type { CharacterCard, LocationCard, Project } from "../workspace/records/types";
import { useWorkspace } from "../workspace/ui/context";
import { CARD_STATUSES, CHARACTER_ROLES, POVS, aliasesFromText, aliasesOf, evidenceBadge, evidenceTitle, filterPeople, linkableDocuments, shownCard } from "./cardRules";
import { useBible } from "./context";
import { Badge, Picker, TextField, optionsOf } from "./fields";
import { useLabels } from "./labels";
import { useCardMessages } from "./messages";
import { CardPageTools } from "./CardPageTools";
import { ProfileButton } from "./ProfileButton";

type Person = CharacterCard | LocationCard;

/** Evidence lists opened by the writer, per card, while the workspace is open. */
const openEvidence = new Set<string>();

export function PeoplePane({ project, type }: { project: Project; type: "character" | "location" }) {
  const { t } = useLingui();
  const { ops } = useBible();
  const selection = useObservable(ops.selection);
  const [documentFilter, setDocumentFilter] = useState<string | null>(null);
  const all: Person[] = type === "character" ? project.characters : project.locations;
  const passing = filterPeople(all, selection.query, documentFilter);
  const card = shownCard(passing, all, selection.selectedCardId);
  const documents = linkableDocuments(project);

  return (
    <article className="penwold-main-page penwold-card-page" data-project-tab={type === "character" ? "characters" : "locations"}>
      <CardPageTools
        searchLabel={type === "character" ? t`Search characters` : t`Search locations`}
        filter={{
          label: t`Source document`,
          allLabel: t`All sources`,
          value: documentFilter,
          options: documents.map((d) => ({ value: d.id, label: d.title })),
          onChange: setDocumentFilter,
        }}
      />
      {all.length === 0 ? (
        <p className="penwold-pane-note">
          {type === "character" ? (
            <Trans>Read a fiction document or the brief to start collecting characters here, or add one manually.</Trans>
          ) : (
            <Trans>Read a fiction document or the brief to start collecting locations here, or add one manually.</Trans>
          )}
        </p>
      ) : card ? (
        <PersonEditor key={card.id} project={project} type={type} card={card} />
      ) : (
        <p className="penwold-pane-note">{type === "character" ? <Trans>Select a character to edit the card.</Trans> : <Trans>Select a location to edit the card.</Trans>}</p>
      )}
    </article>
  );
}

function PersonEditor({ project, type, card }: { project: Project; type: "character" | "location"; card: Person }) {
  const { t } = useLingui();
  const { dialogs } = useWorkspace();
  const { ops, revealEvidence } = useBible();
  const labels = useLabels();
  const messages = useCardMessages();
  const [saving, setSaving] = useState(false);
  const character = type === "character" ? (card as CharacterCard) : null;
  const aliases = aliasesOf(card);

  const fieldsOf = (change: Record<string, unknown>) => {
    const base: Record<string, unknown> = character
      ? { name: card.name, aliases, summary: card.summary, characteristics: character.characteristics, role: character.role, pov: character.pov, status: card.status }
      : { name: card.name, aliases, summary: card.summary, status: card.status };
    return { ...base, ...change };
  };
  const save = async (change: Record<string, unknown>, aliasesOnly = false) => {
    setSaving(true);
    const ok = await ops.save(type, card.id, fieldsOf(change), aliasesOnly ? messages.aliases() : messages.save(type));
    setSaving(false);
    return ok;
  };

  const remove = async () => {
    const name = card.name || t`Untitled`;
    const yes = await dialogs.confirm({
      title: t`Delete "${name}"?`,
      description: type === "character" ? t`The character card is removed from this project.` : t`The location card is removed from this project.`,
      confirmLabel: t`Delete`,
      destructive: true,
    });
    if (yes) await ops.remove(type, [card.id], messages.remove(type));
  };

  return (
    <section className="penwold-card-editor" data-card-editor={card.id}>
      <header className="penwold-card-editor-head">
        <div>
          <h1 className="penwold-main-title">{card.name || t`Untitled`}</h1>
          <p className="penwold-card-badges">
            {character && <Badge>{labels.role[character.role]}</Badge>}
            <Badge>{labels.status[card.status]}</Badge>
          </p>
          <p className="penwold-eyebrow">{saving ? t`Saving...` : type === "character" ? t`Editable character card` : t`Editable location card`}</p>
        </div>
        <button type="button" className="penwold-button penwold-button-danger" onClick={() => void remove()}>
          <Trans>Delete</Trans>
        </button>
      </header>
      <ProfileButton type={type} card={card} />
      <div className="penwold-card-fields">
        <TextField label={t`Name`} value={card.name} onSave={(name) => void save({ name })} />
        {character && <Picker label={t`Role`} value={character.role} options={optionsOf(CHARACTER_ROLES, labels.role)} onSave={(role) => save({ role })} />}
        {!character && <Picker label={t`Status`} value={card.status} options={optionsOf(CARD_STATUSES, labels.status)} onSave={(s) => save({ status: s })} />}
        <TextField
          label={t`Aliases`}
          value={aliases.join("\n")}
          placeholder={t`One alias per line`}
          multiline
          onSave={(text) => void save({ aliases: aliasesFromText(text) }, true)}
        />
        {character && <Picker label={t`POV`} value={character.pov} options={optionsOf(POVS, labels.pov)} onSave={(pov) => save({ pov })} />}
        {character && <Picker label={t`Status`} value={card.status} options={optionsOf(CARD_STATUSES, labels.status)} onSave={(s) => save({ status: s })} />}
        {character ? (
          <>
            <TextField label={t`Function`} value={card.summary} placeholder={t`Role in the story.`} multiline onSave={(summary) => void save({ summary })} />
            <TextField
              label={t`Characteristics`}
              value={character.characteristics}
              placeholder={t`Physical and psychological description.`}
              multiline
              onSave={(characteristics) => void save({ characteristics })}
            />
          </>
        ) : (
          <TextField label={t`Summary`} value={card.summary} placeholder={t`No summary yet.`} multiline onSave={(summary) => void save({ summary })} />
        )}
      </div>
      <EvidenceList project={project} type={type} card={card} reveal={revealEvidence} />
      <MergeControl project={project} type={type} card={card} />
    </section>
  );
}

function EvidenceList({ project, type, card, reveal }: { project: Project; type: "character" | "location"; card: Person; reveal: ReturnType<typeof useBible>["revealEvidence"] }) {
  const { t } = useLingui();
  const { ops } = useBible();
  const messages = useCardMessages();
  const evidence = parseEvidenceJson(card.evidenceJson);
  const anyMissing = evidence.some((e) => e.status === "missing");
  const [open, setOpen] = useState(() => openEvidence.has(card.id) || anyMissing);
  const [excerpt, setExcerpt] = useState("");
  const documents = linkableDocuments(project);
  const [documentId, setDocumentId] = useState<string>(documents[0]?.id ?? "");
  const shown = open || anyMissing;

  const toggle = () => {
    const next = !shown;
    if (next) openEvidence.add(card.id);
    else openEvidence.delete(card.id);
    setOpen(next);
  };

  const check = (evidenceId: string, docId: string, text: string) => {
    openEvidence.add(card.id);
    reveal(docId, text, (found) => void ops.setEvidenceStatus(type, card.id, evidenceId, found ? "verified" : "missing"));
  };

  const add = async () => {
    const text = excerpt.trim();
    if (!text) return;
    const ok = await ops.addEvidence(type, card.id, text, documentId || null, messages.addEvidence());
    if (ok) setExcerpt("");
  };

  return (
    <section className="penwold-evidence">
      <button type="button" className="penwold-button penwold-button-quiet" aria-expanded={shown} onClick={toggle}>
        <Trans>Evidence ({evidence.length})</Trans>
      </button>
      {shown && (
        <>
          <ul className="penwold-evidence-list">
            {evidence.slice(0, 6).map((e) => {
              const badge = evidenceBadge(e, project);
              const title = evidenceTitle(e, project) ?? t`Legacy evidence`;
              const canOpen = e.documentId !== null && project.documents.some((d) => d.id === e.documentId);
              return (
                <li key={e.id} className="penwold-evidence-item" data-evidence-id={e.id}>
                  <button type="button" className="penwold-evidence-open" disabled={!canOpen} onClick={() => canOpen && check(e.id, e.documentId!, e.excerpt)}>
                    <q>{e.excerpt}</q>
                  </button>
                  <span className="penwold-card-badges">
                    <Badge>{title}</Badge>
                    {badge === "missing" && <Badge tone="error">{t`Missing`}</Badge>}
                    {badge === "needs_check" && <Badge tone="warn">{t`Needs check`}</Badge>}
                  </span>
                  <button type="button" className="penwold-button penwold-button-quiet" onClick={() => void ops.removeEvidence(type, card.id, e.id, messages.removeEvidence())}>
                    <Trans>Remove evidence</Trans>
                  </button>
                </li>
              );
            })}
          </ul>
          <div className="penwold-evidence-add">
            <textarea className="penwold-field-input" aria-label={t`Quoted passage`} placeholder={t`Paste a passage from the manuscript`} rows={2} value={excerpt} onChange={(e) => setExcerpt(e.currentTarget.value)} />
            <select className="penwold-field-input" aria-label={t`Passage document`} value={documentId} onChange={(e) => setDocumentId(e.currentTarget.value)}>
              {documents.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.title}
                </option>
              ))}
            </select>
            <button type="button" className="penwold-button" disabled={!excerpt.trim()} onClick={() => void add()}>
              <Trans>Add evidence</Trans>
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function MergeControl({ project, type, card }: { project: Project; type: "character" | "location"; card: Person }) {
  const { t } = useLingui();
  const { dialogs } = useWorkspace();
  const { ops } = useBible();
  const messages = useCardMessages();
  const others = (type === "character" ? project.characters : project.locations).filter((c) => c.id !== card.id);
  const [duplicateId, setDuplicateId] = useState("");
  if (others.length === 0) return null;

  const merge = async () => {
    const duplicate = others.find((c) => c.id === duplicateId);
    if (!duplicate) return;
    const from = duplicate.name || t`Untitled`;
    const into = card.name || t`Untitled`;
    const yes = await dialogs.confirm({
      title: t`Merge "${from}" into "${into}"?`,
      description: t`The duplicate card is deleted after its details are merged.`,
      confirmLabel: t`Merge`,
    });
    if (!yes) return;
    await ops.merge(type, card.id, duplicate.id, messages.merge(type));
    setDuplicateId("");
  };

  return (
    <section className="penwold-merge">
      <h2 className="penwold-field-label">
        <Trans>Merge duplicate</Trans>
      </h2>
      <select className="penwold-field-input" aria-label={t`Merge duplicate`} value={duplicateId} onChange={(e) => setDuplicateId(e.currentTarget.value)}>
        <option value="">{type === "character" ? t`Select character` : t`Select location`}</option>
        {others.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name || t`Untitled`}
          </option>
        ))}
      </select>
      <button type="button" className="penwold-button" disabled={!duplicateId} onClick={() => void merge()}>
        <Trans>Merge</Trans>
      </button>
    </section>
  );
}
