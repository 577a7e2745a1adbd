import { Trans, useLingui } from "@lingui/react/macro";
import { plural } from "@lingui/core/macro";
import { useState } from "react";
import type { ChecklistItem } from "../../workspace/records/types";
import { useWorkspace } from "../../workspace/ui/context";
import { useShell } from "../shellContext";
import { isDone, itemDocumentName, type DeskSubject } from "./deskModel";

type Category = ChecklistItem["category"];
const CATEGORIES: Category[] = ["structure", "source", "continuity", "style", "decision", "risk"];
const PICKABLE_STATES: ChecklistItem["state"][] = ["open", "accepted", "resolved"];

function useChecklistLabels() {
  const { t } = useLingui();
  return {
    category: { structure: t`Structure`, source: t`Sources`, continuity: t`Continuity`, style: t`Style`, decision: t`Decisions`, risk: t`Risks` } as Record<Category, string>,
    state: { open: t`Open`, accepted: t`Accepted`, resolved: t`Resolved`, dismissed: t`Dismissed` } as Record<ChecklistItem["state"], string>,
  };
}

function useDocumentName() {
  const { t } = useLingui();
  return (item: ChecklistItem, subject: DeskSubject) => {
    const named = itemDocumentName(item, subject.project);
    return named ? (named.brief ? t`Project Brief` : named.title) : t`Project-level`;
  };
}

/** The Checklist view: every item of the project, the open ones first, the form to add one. */
export function DeskChecklist({ subject, onOpenItem }: { subject: DeskSubject; onOpenItem(itemId: string): void }) {
  const { t } = useLingui();
  const { store, status } = useWorkspace();
  const { api, log } = useShell();
  const labels = useChecklistLabels();
  const documentName = useDocumentName();
  const [formOpen, setFormOpen] = useState(false);
  const [title, setTitle] = useState("");
  const [note, setNote] = useState("");
  const [category, setCategory] = useState<Category>("risk");
  const [pending, setPending] = useState<string[]>([]);
  const [showDone, setShowDone] = useState(false);
  const project = subject.project;
  if (!project) return null;
  const items = project.checklistItems ?? [];
  const open = items.filter((i) => !isDone(i));
  const done = items.filter(isDone);
  const busy = pending.length > 0;

  const add = async () => {
    const text = title.trim();
    if (!text || busy) return;
    const body = { documentId: subject.onBrief ? null : (subject.document?.id ?? null), title: text, description: note.trim(), category };
    setTitle("");
    setNote("");
    setCategory("risk");
    setFormOpen(false);
    setPending((p) => [...p, text]);
    status.report("saving", "project", t`Creating checklist item...`);
    try {
      await api.createChecklistItem(project.id, body);
      status.report("saved", "project", t`Created checklist item`);
      await store.reload(project.id);
    } catch (error) {
      log("Could not create checklist item", error);
      status.report("error", "project", t`Could not create checklist item`);
      void store.resyncWorkspace();
    } finally {
      setPending((p) => p.slice(1));
    }
  };

  return (
    <section className="penwold-desk-section penwold-checklist">
      <div className="penwold-desk-section-head">
        <h3 className="penwold-desk-heading">
          <Trans>Checklist</Trans>
        </h3>
        <span className="penwold-desk-count">{open.length === 0 ? t`Nothing to check` : plural(open.length, { one: "# open item", other: "# open items" })}</span>
        <button type="button" className="penwold-desk-button" aria-expanded={formOpen} onClick={() => setFormOpen((v) => !v)}>
          <Trans>Add</Trans>
        </button>
      </div>
      {formOpen && (
        <form
          className="penwold-checklist-form"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <input type="text" aria-label={t`Title`} placeholder={t`What to check…`} value={title} onChange={(e) => setTitle(e.target.value)} autoFocus />
          <textarea aria-label={t`Note`} placeholder={t`Note (optional) — why this matters, what to look for…`} value={note} onChange={(e) => setNote(e.target.value)} rows={2} />
          <select aria-label={t`Category`} value={category} onChange={(e) => setCategory(e.target.value as Category)}>
            {CATEGORIES.map((c) => (
              <option key={c} value={c}>
                {labels.category[c]}
              </option>
            ))}
          </select>
          <button type="submit" className="penwold-desk-button is-primary" disabled={!title.trim() || busy}>
            <Trans>Add</Trans>
          </button>
        </form>
      )}
      <ul className="penwold-checklist-items">
        {open.map((item) => (
          <li key={item.id}>
            <button type="button" className="penwold-checklist-row" data-item-id={item.id} onClick={() => onOpenItem(item.id)}>
              <span className="penwold-checklist-mark" data-state="open" aria-hidden="true" />
              <span className="penwold-checklist-text">
                <span className="penwold-checklist-title">{item.title}</span>
                <span className="penwold-checklist-meta">
                  {labels.category[item.category] ?? item.category} · {documentName(item, subject)}
                </span>
              </span>
            </button>
          </li>
        ))}
        {pending.map((text, index) => (
          <li key={`pending-${index}`} className="penwold-checklist-pending" aria-busy="true">
            <span className="penwold-checklist-mark" data-state="open" aria-hidden="true" />
            <span className="penwold-checklist-title">{text}</span>
          </li>
        ))}
      </ul>
      {open.length === 0 && pending.length === 0 && done.length === 0 && (
        <p className="penwold-pane-note">
          <Trans>Add a check with the button above, or let Penwold turn its chat suggestions and Scan findings into checklist items.</Trans>
        </p>
      )}
      {done.length > 0 && (
        <>
          <button type="button" className="penwold-desk-toggle" aria-expanded={showDone} onClick={() => setShowDone((v) => !v)}>
            {plural(done.length, { one: "# done", other: "# done" })} · {showDone ? t`hide` : t`show`}
          </button>
          {showDone && (
            <ul className="penwold-checklist-items is-done">
              {done.map((item) => (
                <li key={item.id}>
                  <button type="button" className="penwold-checklist-row" data-item-id={item.id} onClick={() => onOpenItem(item.id)}>
                    <span className="penwold-checklist-mark" data-state={item.state} aria-hidden="true">
                      {item.state === "dismissed" ? "✕" : "✓"}
                    </span>
                    <span className="penwold-checklist-text">
                      <span className="penwold-checklist-title">{item.title}</span>
                      <span className="penwold-checklist-meta">
                        {labels.state[item.state]} · {labels.category[item.category] ?? item.category} · {documentName(item, subject)}
                      </span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}

/** One item: its title, note, category and state, each saved as it changes, and "Delete". */
export function ChecklistItemView({ subject, itemId, onGone }: { subject: DeskSubject; itemId: string; onGone(): void }) {
  const { t } = useLingui();
  const { store, status, dialogs } = useWorkspace();
  const { api, log } = useShell();
  const labels = useChecklistLabels();
  const documentName = useDocumentName();
  const project = subject.project;
  const item = project?.checklistItems.find((i) => i.id === itemId);
  const [title, setTitle] = useState(item?.title ?? "");
  const [note, setNote] = useState(item?.description ?? "");
  if (!project || !item) {
    return (
      <p className="penwold-pane-note">
        <Trans>Checklist item not found.</Trans>
      </p>
    );
  }

  const patchLocally = (change: Partial<ChecklistItem>) =>
    store.editProject(project.id, (p) => ({ ...p, checklistItems: p.checklistItems.map((i) => (i.id === item.id ? { ...i, ...change } : i)) }));

  const saveFields = async (change: Partial<Pick<ChecklistItem, "title" | "description" | "category">>) => {
    const next = { title: item.title, description: item.description, category: item.category, ...change };
    patchLocally(next);
    try {
      await api.updateChecklistItem(item.id, next);
      await store.reload(project.id);
    } catch (error) {
      log("Could not save checklist item", error);
      void store.resyncWorkspace();
    }
  };
  const saveState = async (state: ChecklistItem["state"]) => {
    patchLocally({ state });
    try {
      await api.updateChecklistItem(item.id, { state });
      await store.reload(project.id);
    } catch (error) {
      log("Could not save checklist item", error);
      void store.resyncWorkspace();
    }
  };
  const remove = async () => {
    const ok = await dialogs.confirm({ title: t`Delete this checklist item?`, description: t`The item is removed from this project.`, confirmLabel: t`Delete`, destructive: true });
    if (!ok) return;
    store.editProject(project.id, (p) => ({ ...p, checklistItems: p.checklistItems.filter((i) => i.id !== item.id) }));
    onGone();
    status.report("saving", "project", t`Deleting checklist item...`);
    try {
      await api.deleteChecklistItem(item.id);
      status.report("saved", "project", t`Deleted checklist item`);
      await store.reload(project.id);
    } catch (error) {
      log("Could not delete checklist item", error);
      status.report("error", "project", t`Could not delete checklist item`);
      void store.resyncWorkspace();
    }
  };

  const pickable = PICKABLE_STATES.includes(item.state) ? PICKABLE_STATES : [...PICKABLE_STATES, item.state];
  return (
    <section className="penwold-desk-section penwold-checklist-item" data-item-id={item.id}>
      <div className="penwold-desk-section-head">
        <h3 className="penwold-desk-heading">
          <Trans>Item</Trans> · {labels.state[item.state]}
        </h3>
        <button type="button" className="penwold-desk-button is-destructive" aria-label={t`Delete checklist item`} onClick={() => void remove()}>
          <Trans>Delete</Trans>
        </button>
      </div>
      <label className="penwold-desk-field">
        <span>
          <Trans>Title</Trans>
        </span>
        <input
          type="text"
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          onBlur={() => {
            const next = title.trim();
            if (!next) setTitle(item.title);
            else if (next !== item.title) void saveFields({ title: next });
          }}
        />
      </label>
      <label className="penwold-desk-field">
        <span>
          <Trans>Note</Trans>
        </span>
        <textarea rows={3} placeholder={t`Optional note`} value={note} onChange={(e) => setNote(e.target.value)} onBlur={() => note !== item.description && void saveFields({ description: note })} />
      </label>
      <label className="penwold-desk-field">
        <span>
          <Trans>Category</Trans>
        </span>
        <select value={item.category} onChange={(e) => void saveFields({ category: e.target.value as Category })}>
          {CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {labels.category[c]}
            </option>
          ))}
        </select>
      </label>
      <label className="penwold-desk-field">
        <span>
          <Trans>State</Trans>
        </span>
        <select value={item.state} onChange={(e) => void saveState(e.target.value as ChecklistItem["state"])}>
          {pickable.map((s) => (
            <option key={s} value={s}>
              {labels.state[s]}
            </option>
          ))}
        </select>
      </label>
      {item.documentId && (
        <p className="penwold-desk-field">
          <span>
            <Trans>Document</Trans>
          </span>
          <span>{documentName(item, subject)}</span>
        </p>
      )}
    </section>
  );
}
