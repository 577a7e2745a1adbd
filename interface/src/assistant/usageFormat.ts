// Number formats of the usage panel (English formatting throughout).

const compact = new Intl.NumberFormat("en", { notation: "compact" });
const plain = new Intl.NumberFormat("en");
const dollars = new Intl.NumberFormat("en", { style: "currency", currency: "USD", minimumFractionDigits: 0, maximumFractionDigits: 2 });

export function formatTokens(count: number): string {
  return count >= 100000 ? compact.format(count) : plain.format(count);
}

export function formatCost(cost: number): string {
  if (cost === 0) return "$0.00";
  if (cost < 0.01) return "<$0.01";
  return dollars.format(cost);
}

export function formatEventCost(cost: number): string {
  if (cost === 0) return "$0";
  if (cost < 0.0001) return "<$0.0001";
  if (cost < 0.01) return `$${cost.toFixed(4)}`;
  return dollars.format(cost);
}

export function formatDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`;
}

export function formatClock(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "—";
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

export interface UsageTotals {
  requests: number;
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  estimatedCostUsd: number;
}

export interface UsageEvent {
  id: string;
  feature: string;
  provider: string;
  model: string;
  totalTokens: number;
  inputTokens: number;
  outputTokens: number;
  estimatedCostUsd: number;
  createdAt: string;
  durationMs: number | null;
  reasoningEffort: string | null;
}

export interface ProjectUsage {
  totals: UsageTotals;
  byProvider: Record<string, { totalTokens: number; estimatedCostUsd: number }>;
  recentEvents: UsageEvent[];
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const text = (value: unknown) => (typeof value === "string" ? value : "");
const record = (value: unknown): Record<string, unknown> => (value !== null && typeof value === "object" ? (value as Record<string, unknown>) : {});

/** Reads the service's usage reply; anything missing reads as zero or empty. */
export function readUsage(reply: unknown): ProjectUsage {
  const body = record(reply);
  const totals = record(body.totals);
  const byProvider: ProjectUsage["byProvider"] = {};
  for (const [id, entry] of Object.entries(record(body.byProvider))) {
    const row = record(entry);
    byProvider[id] = { totalTokens: num(row.totalTokens), estimatedCostUsd: num(row.estimatedCostUsd) };
  }
  const events = Array.isArray(body.recentEvents) ? body.recentEvents : [];
  return {
    totals: {
      requests: num(totals.requests),
      totalTokens: num(totals.totalTokens),
      inputTokens: num(totals.inputTokens),
      outputTokens: num(totals.outputTokens),
      estimatedCostUsd: num(totals.estimatedCostUsd),
    },
    byProvider,
    recentEvents: events.slice(0, 30).map((item, index) => {
      const event = record(item);
      const metadata = record(event.metadata);
      return {
        id: text(event.id) || String(index),
        feature: text(event.feature),
        provider: text(event.provider),
        model: text(event.model),
        totalTokens: num(event.totalTokens),
        inputTokens: num(event.inputTokens),
        outputTokens: num(event.outputTokens),
        estimatedCostUsd: num(event.estimatedCostUsd),
        createdAt: text(event.createdAt),
        durationMs: typeof metadata.durationMs === "number" ? metadata.durationMs : null,
        reasoningEffort: typeof metadata.reasoningEffort === "string" ? metadata.reasoningEffort : null,
      };
    }),
  };
}
