import { Trans, useLingui } from "@lingui/react/macro";
import { useCallback, useRef, useState } from "react";
import { Mark } from "../session/Mark";
import { CARD_KINDS, cardCount } from "../workspace/records/cardKinds";
import type { ProjectTab } from "../workspace/records/cardKinds";
import type { Project } from "../workspace/records/types";
import { isBrief } from "../workspace/tree/nodes";
import { useObservable } from "../lib/useObservable";
import { useWorkspace } from "../workspace/ui/context";
import { useTabLabel } from "./MainPane";
import { PROJECT_TABS } from "./selectionRestore";
import { useShell } from "./shellContext";
import { Icon } from "../lib/icons";
import { ThemeToggle } from "./ThemeControls";
import { useDismiss } from "./useDismiss";

/** The brief's state: final, draft or empty. */
function briefState(project: Project): "final" | "draft" | "empty" {
  const brief = project.documents.find(isBrief);
  if (!brief || (brief.preview ?? "").trim() === "") return "empty";
  return brief.status === "canon" ? "final" : "draft";
}

function TabMark({ project, tab }: { project: Project; tab: ProjectTab }) {
  if (tab === "brief") return <span className={`penwold-brief-mark penwold-brief-${briefState(project)}`} aria-hidden="true" />;
  const kind = CARD_KINDS.find((each) => each.tab === tab);
  return <span className="penwold-count">{kind ? cardCount(project, kind) : 0}</span>;
}

/** The narrow bar's project tab menu. */
export function ProjectTabMenu() {
  const { t } = useLingui();
  const label = useTabLabel();
  const { store } = useWorkspace();
  const { actions } = useShell();
  const projects = useObservable(store.projects);
  const selection = useObservable(store.selection);
  const project = projects.find((p) => p.id === selection.projectId);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useDismiss(open, box, useCallback(() => setOpen(false), []));

  if (!project) {
    return (
      <span className="penwold-tab-menu-empty">
        <Trans>No project</Trans>
      </span>
    );
  }
  const inProject = selection.mode === "project";
  const choose = (run: () => void) => {
    setOpen(false);
    run();
  };
  return (
    <div className="penwold-tab-menu" ref={box}>
      <button type="button" className="penwold-button penwold-tab-menu-button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        {inProject ? label(selection.tab) : (
          <>
            <Icon name="home" />
            <Trans>Project</Trans>
          </>
        )}
        <Icon name="chevron" />
      </button>
      {open && (
        <div className="penwold-menu penwold-tab-menu-list" role="menu" aria-label={t`Project tabs`}>
          <button type="button" role="menuitem" className="penwold-menu-item" onClick={() => choose(actions.goHome)}>
            <Icon name="home" />
            <Trans>Project</Trans>
          </button>
          {PROJECT_TABS.filter((tab) => !inProject || tab !== selection.tab).map((tab) => (
            <button key={tab} type="button" role="menuitem" className="penwold-menu-item" onClick={() => choose(() => actions.openTab(tab))}>
              <span>{label(tab)}</span>
              <TabMark project={project} tab={tab} />
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** The 48-pixel bar of narrow windows. */
export function NarrowBar() {
  const { t } = useLingui();
  const { prefs, actions } = useShell();
  return (
    <header className="penwold-narrow-bar" data-window-drag-region="">
      <button type="button" className="penwold-button penwold-button-quiet" onClick={() => actions.setNavSheetOpen(true)}>
        <Icon name="menu" />
        <Trans>Projects</Trans>
      </button>
      <span className="penwold-narrow-brand">
        <Mark className="penwold-narrow-mark" />
        <span className="penwold-narrow-name">Penwold</span>
        <span className="penwold-narrow-claim">
          <Trans>Write quietly.</Trans>
        </span>
      </span>
      <span className="penwold-narrow-end">
        <ProjectTabMenu />
        <ThemeToggle store={prefs.theme} />
        <button type="button" className="penwold-icon-button" aria-label={t`Editorial Desk`} title={t`Editorial Desk`} onClick={() => actions.setDeskSheetOpen(true)}>
          <Icon name="desk" />
        </button>
      </span>
    </header>
  );
}

