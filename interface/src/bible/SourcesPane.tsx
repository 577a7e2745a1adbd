// The sources page: search and type filter, and the editor of one source.

import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import { useObservable } from "../lib/useObservable";
import type { BibliographyItem, Project } from "../workspace/records/types";
import { useWorkspace } from "../workspace/ui/context";
import { RELIABILITIES, SOURCE_TYPES, filterSources, linkableDocuments, shownCard } from "./cardRules";
import { useBible } from "./context";
import { Badge, Picker, TextField, optionsOf } from "./fields";
import { useLabels } from "./labels";
import { useCardMessages } from "./messages";
import { CardPageTools } from "./CardPageTools";
import { ProfileButton } from "./ProfileButton";

export function SourcesPane({ project }: { project: Project }) {
  const { t } = useLingui();
  const { ops } = useBible();
  const labels = useLabels();
  const selection = useObservable(ops.selection);
  const [type, setType] = useState<string | null>(null);
  const sources = project.bibliographyItems;
  const passing = filterSources(sources, selection.query, type);
  const source = shownCard(passing, sources, selection.selectedCardId);
  return (
    <article className="penwold-main-page penwold-card-page" data-project-tab="bibliography">
      <CardPageTools
        searchLabel={t`Search sources`}
        filter={{
          label: t`Type`,
          allLabel: t`All sources`,
          value: type,
          options: SOURCE_TYPES.map((v) => ({ value: v, label: labels.sourceType[v] ?? v })),
          onChange: setType,
        }}
      />
      <p className="penwold-pane-note">
        <Trans>Research from the assistant is not connected yet: sources are added by hand here.</Trans>
      </p>
      {sources.length === 0 ? (
        <p className="penwold-pane-note">
          <Trans>Add sources manually for now. Later, Penwold will propose sources from verified research passes.</Trans>
        </p>
      ) : source ? (
        <SourceEditor key={source.id} project={project} source={source} />
      ) : passing.length === 0 ? (
        <p className="penwold-pane-note">
          <Trans>No sources match this search.</Trans>
        </p>
      ) : (
        <p className="penwold-pane-note">
          <Trans>Select a source to edit the card.</Trans>
        </p>
      )}
    </article>
  );
}

/** Only web addresses become a link that leaves the program. */
function webAddress(url: string): string | null {
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}

function SourceEditor({ project, source }: { project: Project; source: BibliographyItem }) {
  const { t } = useLingui();
  const { dialogs } = useWorkspace();
  const { ops } = useBible();
  const labels = useLabels();
  const messages = useCardMessages();
  const [saving, setSaving] = useState(false);
  const documents = linkableDocuments(project);
  const link = source.url ? webAddress(source.url) : null;

  const save = async (change: Partial<BibliographyItem>) => {
    setSaving(true);
    const fields = {
      documentId: source.documentId,
      title: source.title,
      type: source.type,
      author: source.author,
      year: source.year,
      url: source.url,
      publisher: source.publisher,
      summary: source.summary,
      relevance: source.relevance,
      reliability: source.reliability,
      quote: source.quote,
      ...change,
    };
    const ok = await ops.save("source", source.id, fields, messages.save("source"));
    setSaving(false);
    return ok;
  };
  const remove = async () => {
    const name = source.title || t`Untitled`;
    const yes = await dialogs.confirm({ title: t`Delete "${name}"?`, description: t`The source is removed from this project.`, confirmLabel: t`Delete`, destructive: true });
    if (yes) await ops.remove("source", [source.id], messages.remove("source"));
  };

  return (
    <section className="penwold-card-editor" data-card-editor={source.id}>
      <header className="penwold-card-editor-head">
        <div>
          <h1 className="penwold-main-title">{source.title || t`Untitled`}</h1>
          <p className="penwold-card-badges">
            <Badge>{labels.sourceType[source.type]}</Badge>
            <Badge>{labels.reliability[source.reliability]}</Badge>
          </p>
          <p className="penwold-eyebrow">{saving ? t`Saving...` : source.createdBy === "ai" ? t`Suggested by Penwold` : t`User source`}</p>
          {link && (
            <a className="penwold-button penwold-button-quiet" href={link} target="_blank" rel="noopener noreferrer">
              <Trans>Open source</Trans>
            </a>
          )}
        </div>
        <button type="button" className="penwold-button penwold-button-danger" onClick={() => void remove()}>
          <Trans>Delete</Trans>
        </button>
      </header>
      <ProfileButton type="source" card={source} />
      <div className="penwold-card-fields">
        <TextField label={t`Title`} value={source.title} onSave={(title) => void save({ title })} />
        <Picker label={t`Type`} value={source.type} options={optionsOf(SOURCE_TYPES, labels.sourceType)} onSave={(v) => save({ type: v as BibliographyItem["type"] })} />
        <Picker label={t`Reliability`} value={source.reliability} options={optionsOf(RELIABILITIES, labels.reliability)} onSave={(v) => save({ reliability: v as BibliographyItem["reliability"] })} />
        <TextField label={t`Author`} value={source.author} onSave={(author) => void save({ author })} />
        <TextField label={t`Year`} value={source.year} onSave={(year) => void save({ year })} />
        <TextField label={t`URL`} value={source.url} onSave={(url) => void save({ url })} />
        <TextField label={t`Publisher`} value={source.publisher} onSave={(publisher) => void save({ publisher })} />
        <Picker
          label={t`Linked document`}
          value={source.documentId ?? ""}
          options={[["", t`Project-level source`], ...documents.map((d) => [d.id, d.title] as [string, string])]}
          onSave={(v) => save({ documentId: v || null })}
        />
        <TextField label={t`Summary`} value={source.summary} placeholder={t`What does this source establish?`} multiline onSave={(summary) => void save({ summary })} />
        <TextField label={t`Relevance`} value={source.relevance} placeholder={t`Why is it useful for this project?`} multiline onSave={(relevance) => void save({ relevance })} />
        <TextField label={t`Quote / excerpt`} value={source.quote} placeholder={t`Keep this short and source-specific.`} multiline onSave={(quote) => void save({ quote })} />
      </div>
    </section>
  );
}
