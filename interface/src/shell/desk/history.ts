// The writing history's calendar: days laid out in weeks (Monday first), each
// day with a level from 0 (nothing written) to 4 (a day among the best).

export const HISTORY_DAYS = 84;

export interface CalendarDay {
  date: string;
  words: number;
  level: 0 | 1 | 2 | 3 | 4;
}

/** Weekday of a YYYY-MM-DD date, Monday 0 to Sunday 6 (independent of the time zone). */
export function weekday(date: string): number {
  const [y, m, d] = date.split("-").map(Number);
  return (new Date(Date.UTC(y ?? 1970, (m ?? 1) - 1, d ?? 1)).getUTCDay() + 6) % 7;
}

/** Columns of seven, oldest first; days before the first date are null. Levels are quarters of the best day. */
export function calendarWeeks(days: readonly { date: string; words: number }[]): (CalendarDay | null)[][] {
  const best = Math.max(0, ...days.map((d) => d.words));
  const level = (words: number): CalendarDay["level"] => (words <= 0 || best <= 0 ? 0 : (Math.min(4, Math.ceil((words / best) * 4)) as CalendarDay["level"]));
  const cells: (CalendarDay | null)[] = [];
  if (days.length > 0) for (let i = 0; i < weekday(days[0]!.date); i += 1) cells.push(null);
  for (const d of days) cells.push({ date: d.date, words: d.words, level: level(d.words) });
  const weeks: (CalendarDay | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}
