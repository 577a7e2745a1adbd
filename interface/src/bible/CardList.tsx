// The sidebar's list of the active card tab: search, selection by click,
// Cmd/Ctrl-click and Shift-click, select all, delete, and drag to reorder.

import { Trans, useLingui } from "@lingui/react/macro";
import { useState, type DragEvent, type MouseEvent } from "react";
import { Icon } from "../lib/icons";
import { useObservable } from "../lib/useObservable";
import { cardKindOf, type ProjectTab } from "../workspace/records/cardKinds";
import type { BibliographyItem, CharacterCard, CharterItem, LocationCard, Project } from "../workspace/records/types";
import { useWorkspace } from "../workspace/ui/context";
import { cardName, cardsOf, clickCard, collectionOfTab, listFilter, moveCard, rulesOverTheLimit, toggleSelectAll, type AnyCard } from "./cardRules";
import { useBible } from "./context";
import { useLabels } from "./labels";
import { typeOfTab, useCardMessages } from "./messages";

export function CardList({ project, tab }: { project: Project; tab: Exclude<ProjectTab, "brief"> }) {
  const { t } = useLingui();
  const { dialogs } = useWorkspace();
  const { ops } = useBible();
  const labels = useLabels();
  const messages = useCardMessages();
  const selection = useObservable(ops.selection);
  const [drag, setDrag] = useState<{ id: string; over: string | null; after: boolean } | null>(null);
  const type = typeOfTab(tab);
  const kind = cardKindOf(type)!;
  const all = cardsOf(project, collectionOfTab(tab)!);
  const overLimit = type === "charter" ? rulesOverTheLimit(all as CharterItem[]) : new Set<string>();

  const untitled = t`Untitled`;
  const label = (card: AnyCard) => cardName(card) || untitled;
  const detail = (card: AnyCard): string => {
    if (type === "character") {
      const c = card as CharacterCard;
      return `${labels.role[c.role] ?? c.role} · ${labels.status[c.status] ?? c.status}`;
    }
    if (type === "location" || type === "period") return labels.status[(card as LocationCard).status] ?? "";
    if (type === "charter") {
      const r = card as CharterItem;
      const parts = [labels.category[r.category] ?? r.category, labels.state[r.state] ?? r.state];
      if (overLimit.has(r.id)) parts.push(t`over the limit`);
      return parts.join(" · ");
    }
    return labels.sourceType[(card as BibliographyItem).type] ?? "";
  };

  const listed = listFilter(all, selection.query, label);
  const listedIds = listed.map((c) => c.id);
  const allSelected = listedIds.length > 0 && listedIds.every((id) => selection.selectedCardIds.includes(id));
  const createLabel = { character: t`Create character`, location: t`Create location`, period: t`Create period`, charter: t`Create rule`, source: t`Create source` }[type];

  const onClick = (event: MouseEvent, id: string) => {
    ops.selection.set((s) => clickCard(s, listedIds, id, { toggle: event.metaKey || event.ctrlKey, range: event.shiftKey }));
  };

  const deleteSelected = async () => {
    const ids = selection.selectedCardIds;
    const yes = await dialogs.confirm({
      title: ids.length === 1 ? t`Delete the selected card?` : t`Delete ${ids.length} selected cards?`,
      description: t`The selected cards are removed from this project.`,
      confirmLabel: t`Delete`,
      destructive: true,
    });
    if (yes) await ops.remove(type, ids, messages.remove(type));
  };

  const dropOn = (event: DragEvent, targetId: string | null) => {
    event.preventDefault();
    if (!drag) return;
    const order = moveCard(all.map((c) => c.id), drag.id, targetId, drag.after);
    setDrag(null);
    void ops.reorder(type, order);
  };
  const overRow = (event: DragEvent<HTMLLIElement>, id: string) => {
    if (!drag) return;
    event.preventDefault();
    const box = event.currentTarget.getBoundingClientRect();
    const after = event.clientY > box.top + box.height / 2;
    if (drag.over !== id || drag.after !== after) setDrag({ ...drag, over: id, after });
  };

  return (
    <section className="penwold-documents penwold-card-list" aria-label={kind.label} data-card-list={type}>
      <div className="penwold-column-head" data-window-drag-region="">
        <h2 className="penwold-column-title">{{ character: t`Characters`, location: t`Locations`, period: t`Periods`, charter: t`Charter`, source: t`Sources` }[type]}</h2>
        <span className="penwold-head-buttons">
          <button type="button" className="penwold-icon-button" aria-label={createLabel} title={createLabel} onClick={() => void ops.create(type)}>
            <Icon name="plus" />
          </button>
        </span>
      </div>
      <div className="penwold-card-list-tools">
        <button type="button" className="penwold-button penwold-button-quiet" onClick={() => ops.selection.set((s) => toggleSelectAll(s, listedIds))} disabled={listedIds.length === 0}>
          {allSelected ? <Trans>Clear</Trans> : <Trans>Select all</Trans>}
        </button>
        {selection.selectedCardIds.length >= 2 && (
          <button type="button" className="penwold-button penwold-button-danger" aria-label={t`Delete selected cards`} onClick={() => void deleteSelected()}>
            <Icon name="trash" /> {selection.selectedCardIds.length}
          </button>
        )}
      </div>
      {listed.length === 0 ? (
        <p className="penwold-pane-note">
          <Trans>No cards here yet. Create one with the + above.</Trans>
        </p>
      ) : (
        <ul className="penwold-card-rows" onDragOver={(e) => drag && e.preventDefault()} onDrop={(e) => dropOn(e, null)}>
          {listed.map((card) => {
            const shown = selection.selectedCardId === card.id;
            const picked = selection.selectedCardIds.includes(card.id);
            const line = drag?.over === card.id ? (drag.after ? " is-drop-after" : " is-drop-before") : "";
            return (
              <li
                key={card.id}
                className={`penwold-card-row${shown ? " is-shown" : ""}${picked ? " is-picked" : ""}${line}`}
                draggable
                onDragStart={() => setDrag({ id: card.id, over: null, after: false })}
                onDragEnd={() => setDrag(null)}
                onDragOver={(e) => overRow(e, card.id)}
                onDrop={(e) => {
                  e.stopPropagation();
                  dropOn(e, card.id);
                }}
                data-card-id={card.id}
              >
                <button type="button" className="penwold-card-row-main" aria-pressed={shown || picked} onClick={(e) => onClick(e, card.id)}>
                  <span className="penwold-card-row-name">{label(card)}</span>
                  <span className="penwold-card-row-detail">{detail(card)}</span>
                </button>
                <button type="button" className="penwold-icon-button" aria-label={t`Delete`} title={t`Delete`} onClick={() => void ops.remove(type, [card.id], messages.remove(type))}>
                  <Icon name="trash" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
