import { useLingui } from "@lingui/react/macro";
import type { DocumentNode, WritingGoal } from "../records/types";

/** The active goal of a list, if any. */
export function activeGoal(goals: readonly WritingGoal[] | undefined, scope: WritingGoal["scope"]): WritingGoal | undefined {
  return (goals ?? []).find((goal) => goal.state === "active" && goal.scope === scope);
}

/** A goal's current value over some nodes: its metric summed, `material` documents left out. */
export function goalValue(goal: WritingGoal, nodes: readonly DocumentNode[]): number {
  const total = nodes.reduce((sum, node) => (node.status === "material" ? sum : sum + Number(node.metrics?.[goal.metric] ?? 0)), 0);
  return Math.max(0, total - (goal.baselineValue ?? 0));
}

/**
 * The goal button on projects, folders and documents: a progress ring for an
 * active goal. The goal editor is not here yet, so pressing it opens nothing.
 */
export function GoalButton({ name, goal, nodes }: { name: string; goal: WritingGoal | undefined; nodes: readonly DocumentNode[] }) {
  const { t } = useLingui();
  if (!goal) {
    return (
      <button type="button" className="penwold-row-action penwold-goal-button" aria-label={t`Set writing goal for ${name}`} title={t`Set writing goal for ${name}`}>
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <circle cx="8" cy="8" r="5.5" fill="none" stroke="currentColor" strokeWidth="1.3" strokeDasharray="2 2" />
        </svg>
      </button>
    );
  }
  const value = goalValue(goal, nodes);
  const share = goal.targetValue > 0 ? Math.min(1, value / goal.targetValue) : 0;
  const circumference = 2 * Math.PI * 5.5;
  const label = `${value} / ${goal.targetValue}`;
  return (
    <button type="button" className="penwold-row-action penwold-goal-button penwold-goal-set" aria-label={label} title={label}>
      <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
        <circle cx="8" cy="8" r="5.5" fill="none" stroke="currentColor" strokeOpacity="0.25" strokeWidth="2" />
        <circle
          cx="8"
          cy="8"
          r="5.5"
          fill="none"
          stroke="currentColor"
          strokeWidth="2"
          strokeDasharray={`${share * circumference} ${circumference}`}
          transform="rotate(-90 8 8)"
        />
      </svg>
    </button>
  );
}
