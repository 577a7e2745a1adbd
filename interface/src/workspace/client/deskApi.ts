// The writing history of a project, and the body of a goal save (the goal
// and checklist requests themselves are in cardsApi.ts).

import type { MetricName, WritingGoal } from "../records/types";
import { query, seg, type ServiceClient } from "./serviceClient";

export interface GoalSave {
  goalId: string | null;
  projectId: string;
  documentId: string | null;
  scope: WritingGoal["scope"];
  metric: MetricName;
  targetValue: number;
  scheduleKind: WritingGoal["scheduleKind"];
  durationValue: number | null;
  durationUnit: "hours" | "days" | "weeks" | null;
  /** YYYY-MM-DD. */
  deadlineAt: string | null;
  resetBaseline: boolean;
}

export interface WritingHistory {
  today: string;
  days: { date: string; words: number }[];
  currentStreak: number;
  longestStreak: number;
}

export interface DeskRequests {
  /** The last `days` days in the writer's time zone (local time minus UTC, in minutes). */
  writingHistory(projectId: string, days: number, utcOffset: number): Promise<WritingHistory>;
}

export function deskApi(client: ServiceClient): DeskRequests {
  return {
    writingHistory(projectId, days, utcOffset) {
      return client.get<WritingHistory>(`/api/v1/projects/${seg(projectId)}/writing-history?${query({ days: String(days), utcOffset: String(utcOffset) })}`);
    },
  };
}
