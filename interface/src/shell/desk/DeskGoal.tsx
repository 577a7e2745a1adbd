import { Trans, useLingui } from "@lingui/react/macro";
import { useState } from "react";
import type { GoalSave } from "../../workspace/client/deskApi";
import { goalProgress, localDay, METRIC_NAMES, statsValue, writtenValue } from "../../workspace/content/goals";
import type { MetricName, Project, WritingGoal } from "../../workspace/records/types";
import { useWorkspace } from "../../workspace/ui/context";
import { useMetricLabels } from "../../workspace/ui/GoalButton";
import { useShell } from "../shellContext";
import type { GoalTarget } from "./deskModel";

type Unit = "hours" | "days" | "weeks";

/** The goal view: the target's goal with its progress, and the form that sets, updates or resets it. */
export function DeskGoal({ project, target, onBrief }: { project: Project; target: GoalTarget | null; onBrief: boolean }) {
  const { t, i18n } = useLingui();
  const { store, status } = useWorkspace();
  const { api, log } = useShell();
  const labels = useMetricLabels();
  const goal = target?.goal;
  const [amount, setAmount] = useState(String(goal?.targetValue ?? 1000));
  const [metric, setMetric] = useState<MetricName>(goal?.metric ?? "words");
  const [kind, setKind] = useState<WritingGoal["scheduleKind"]>(goal?.scheduleKind ?? "none");
  const [duration, setDuration] = useState(String(goal?.durationValue ?? 7));
  const [unit, setUnit] = useState<Unit>(goal?.durationUnit ?? "days");
  const [deadline, setDeadline] = useState(goal?.deadlineAt ? String(goal.deadlineAt).slice(0, 10) : "");
  const [busy, setBusy] = useState(false);

  if (!target) {
    return (
      <p className="penwold-pane-note">
        <Trans>Select a document to set its goal.</Trans>
      </p>
    );
  }
  const heading = target.kind === "project" ? t`Project target` : target.kind === "folder" ? t`Folder target` : t`Document target`;
  const unitNames: Record<Unit, string> = { hours: t`Hours`, days: t`Days`, weeks: t`Weeks` };
  const targetNumber = Math.round(Number(amount));
  const durationNumber = Math.round(Number(duration));
  const valid = targetNumber >= 1 && (kind !== "duration" || durationNumber >= 1) && (kind !== "deadline" || /^\d{4}-\d{2}-\d{2}$/.test(deadline));

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
      await store.reload(project.id);
    } catch (error) {
      log("Could not save the goal", error);
      status.report("error", "project", t`Could not save the goal`);
    } finally {
      setBusy(false);
    }
  };
  const save = (resetBaseline: boolean) =>
    run(async () => {
      const body: GoalSave = {
        goalId: goal?.id ?? null,
        projectId: project.id,
        documentId: target.nodeId,
        scope: target.nodeId ? "document" : "project",
        metric,
        targetValue: targetNumber,
        scheduleKind: kind,
        durationValue: kind === "duration" ? durationNumber : null,
        durationUnit: kind === "duration" ? unit : null,
        deadlineAt: kind === "deadline" ? deadline : null,
        resetBaseline,
      };
      await api.saveGoal(project.id, body as unknown as Record<string, unknown>);
    });
  const clear = () => goal && run(() => api.deleteGoal(goal.id));

  let summary: React.ReactNode = null;
  if (goal) {
    const value = statsValue(goal.metric, target.stats);
    const written = writtenValue(goal, value);
    const progress = goalProgress(goal, value);
    let line = t`${progress}% complete`;
    if (goal.scheduleKind === "duration" && goal.durationValue) {
      const unitName = unitNames[(goal.durationUnit ?? "days") as Unit].toLowerCase();
      line += ` · ${t`every ${goal.durationValue} ${unitName}`}`;
      if (goal.periodStartedAt) line += ` · ${t`since ${i18n.date(new Date(goal.periodStartedAt))}`}`;
    } else if (goal.scheduleKind === "deadline" && goal.deadlineAt) {
      line += ` · ${t`by ${i18n.date(localDay(String(goal.deadlineAt)))}`}`;
    }
    const baseline = i18n.number(goal.baselineValue ?? 0);
    summary = (
      <div className="penwold-goal-summary" data-progress={progress}>
        <p className="penwold-goal-figure">
          <span>{labels.list[goal.metric]}</span>{" "}
          <strong>
            {i18n.number(written)} / {i18n.number(goal.targetValue)}
          </strong>
        </p>
        <div className="penwold-goal-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress}>
          <span style={{ width: `${progress}%` }} />
        </div>
        <p className="penwold-desk-hint">{line}</p>
        <p className="penwold-desk-hint">{goal.scheduleKind === "duration" ? t`Starting line for this cycle: ${baseline}` : t`Starting line: ${baseline}`}</p>
      </div>
    );
  }

  return (
    <section className="penwold-desk-section penwold-goal-view">
      <div className="penwold-desk-section-head">
        <h3 className="penwold-desk-heading">{heading}</h3>
        {goal && (
          <button type="button" className="penwold-desk-button" disabled={busy} onClick={() => void clear()}>
            <Trans>Clear</Trans>
          </button>
        )}
      </div>
      {summary ?? <p className="penwold-pane-note">{onBrief || target.kind === "project" ? t`Set a target for the current project.` : t`Set a target for the current document.`}</p>}
      <form
        className="penwold-goal-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (valid) void save(false);
        }}
      >
        <label className="penwold-desk-field">
          <span>
            <Trans>Target</Trans>
          </span>
          <input type="number" min={1} step={1} value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <label className="penwold-desk-field">
          <span>
            <Trans>Metric</Trans>
          </span>
          <select value={metric} onChange={(e) => setMetric(e.target.value as MetricName)}>
            {METRIC_NAMES.map((m) => (
              <option key={m} value={m}>
                {labels.list[m]}
              </option>
            ))}
          </select>
        </label>
        <label className="penwold-desk-field">
          <span>
            <Trans>Time</Trans>
          </span>
          <select value={kind} onChange={(e) => setKind(e.target.value as WritingGoal["scheduleKind"])}>
            <option value="none">{t`No time limit`}</option>
            <option value="duration">{t`Duration`}</option>
            <option value="deadline">{t`Deadline`}</option>
          </select>
        </label>
        {kind === "duration" && (
          <>
            <label className="penwold-desk-field">
              <span>
                <Trans>Amount</Trans>
              </span>
              <input type="number" min={1} step={1} value={duration} onChange={(e) => setDuration(e.target.value)} />
            </label>
            <label className="penwold-desk-field">
              <span>
                <Trans>Unit</Trans>
              </span>
              <select value={unit} onChange={(e) => setUnit(e.target.value as Unit)}>
                {(["hours", "days", "weeks"] as const).map((u) => (
                  <option key={u} value={u}>
                    {unitNames[u]}
                  </option>
                ))}
              </select>
            </label>
          </>
        )}
        {kind === "deadline" && (
          <label className="penwold-desk-field">
            <span>
              <Trans>Deadline</Trans>
            </span>
            <input type="date" value={deadline} onChange={(e) => setDeadline(e.target.value)} />
          </label>
        )}
        <div className="penwold-desk-actions">
          <button type="submit" className="penwold-desk-button is-primary" disabled={!valid || busy}>
            {goal ? t`Update goal` : t`Set goal`}
          </button>
          {goal && (
            <button type="button" className="penwold-desk-button" disabled={!valid || busy} onClick={() => void save(true)}>
              <Trans>Reset start to now</Trans>
            </button>
          )}
        </div>
      </form>
    </section>
  );
}
