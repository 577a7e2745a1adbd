// The header's view switch: the current view by its label, the others as icons.

import { useLingui } from "@lingui/react/macro";
import { Icon, type IconName } from "../../lib/icons";
import type { EditorView } from "../document/documentController";

export interface ViewSwitchProps {
  view: EditorView;
  onSwitch(view: EditorView): void;
}

const ICONS: Record<EditorView, IconName> = { formatted: "viewFormatted", hybrid: "viewHybrid", markup: "viewMarkup" };

export function ViewSwitch({ view, onSwitch }: ViewSwitchProps) {
  const { t } = useLingui();
  const views: { view: EditorView; label: string; name: string }[] = [
    { view: "formatted", label: t`Formatted`, name: t`Formatted view` },
    { view: "hybrid", label: t`Hybrid`, name: t`Hybrid view` },
    { view: "markup", label: t`Markup`, name: t`Markup view` },
  ];
  return (
    <div className="penwold-view-switch" role="group">
      {views.map((entry) => {
        const current = entry.view === view;
        return (
          <button
            key={entry.view}
            type="button"
            className={`penwold-editor-tool penwold-view-switch-button${current ? " is-current" : ""}`}
            aria-label={entry.name}
            aria-pressed={current}
            title={entry.label}
            onClick={() => onSwitch(entry.view)}
          >
            {current ? entry.label : <Icon name={ICONS[entry.view]} />}
          </button>
        );
      })}
    </div>
  );
}
