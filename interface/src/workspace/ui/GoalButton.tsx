import { useLingui } from "@lingui/react/macro";
import { useContext } from "react";
import { goalProgress, writtenValue } from "../content/goals";
import type { DocumentNode, MetricName, WritingGoal } from "../records/types";
import { GoalOpenerContext } from "./context";

/** The active goal of a list, if any. */
export function activeGoal(goals: readonly WritingGoal[] | undefined, scope: WritingGoal["scope"]): WritingGoal | undefined {
  return (goals ?? []).find((goal) => goal.state === "active" && goal.scope === scope);
}

/**
 * A goal's metric summed over some nodes, folders and `material` documents
 * left out; `own` measures one document by itself, whatever its status.
 */
export function metricTotal(metric: MetricName, nodes: readonly DocumentNode[], own = false): number {
  const counted = own ? nodes : nodes.filter((node) => node.status !== "material" && node.nodeKind === "document");
  return counted.reduce((sum, node) => sum + Number(node.metrics?.[metric] ?? 0), 0);
}

/** What was written towards the goal over the nodes. */
export function goalValue(goal: WritingGoal, nodes: readonly DocumentNode[], own = false): number {
  return writtenValue(goal, metricTotal(goal.metric, nodes, own));
}

/** The ring's colour band: orange at 0, the primary colour on the way, green when done. */
export function ringTone(progress: number): "none" | "going" | "done" {
  return progress <= 0 ? "none" : progress >= 100 ? "done" : "going";
}

export function useMetricLabels(): { list: Record<MetricName, string>; text: Record<MetricName, string> } {
  const { t } = useLingui();
  return {
    list: {
      characters: t`Characters`,
      characters_without_spaces: t`Characters without spaces`,
      words: t`Words`,
      sentences: t`Sentences`,
      paragraphs: t`Paragraphs`,
      lines: t`Lines`,
      pages: t`Pages`,
    },
    text: {
      characters: t`characters`,
      characters_without_spaces: t`characters without spaces`,
      words: t`words`,
      sentences: t`sentences`,
      paragraphs: t`paragraphs`,
      lines: t`lines`,
      pages: t`pages`,
    },
  };
}

/**
 * The goal button on projects, folders and documents: a ring filled to the
 * active goal's progress, faded without a goal. Pressing it opens the goal
 * view on the Desk.
 */
export function GoalButton({
  name,
  goal,
  nodes,
  target,
  header = false,
}: {
  name: string;
  goal: WritingGoal | undefined;
  nodes: readonly DocumentNode[];
  target: { projectId: string } | { nodeId: string };
  /** The project header: "Set writing goal for" rather than "Open writing goal for". */
  header?: boolean;
}) {
  const { t, i18n } = useLingui();
  const open = useContext(GoalOpenerContext);
  const labels = useMetricLabels();
  const onClick = (event: React.MouseEvent) => {
    event.stopPropagation();
    open?.(target);
  };
  if (!goal) {
    const label = header || "projectId" in target ? t`Set writing goal for ${name}` : t`Open writing goal for ${name}`;
    return (
      <button type="button" className="penwold-row-action penwold-goal-button penwold-goal-empty" aria-label={label} title={label} onClick={onClick}>
        <span className="penwold-goal-ring" aria-hidden="true" />
      </button>
    );
  }
  const own = "nodeId" in target && nodes.length === 1 && nodes[0]?.id === target.nodeId;
  const total = metricTotal(goal.metric, nodes, own);
  const progress = goalProgress(goal, total);
  const written = i18n.number(writtenValue(goal, total));
  const targetText = i18n.number(goal.targetValue);
  const metric = labels.text[goal.metric] ?? goal.metric;
  const label = t`${progress}% · ${written} of ${targetText} ${metric} since this goal started`;
  return (
    <button
      type="button"
      className="penwold-row-action penwold-goal-button penwold-goal-set"
      aria-label={label}
      title={label}
      data-progress={progress}
      data-tone={ringTone(progress)}
      onClick={onClick}
    >
      <span className="penwold-goal-ring" aria-hidden="true" style={{ "--penwold-goal-progress": `${progress}%` } as React.CSSProperties} />
    </button>
  );
}
