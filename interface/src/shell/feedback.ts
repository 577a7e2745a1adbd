// The feedback request: what the writer says, with or without the technical
// context (never any manuscript text), posted as a plain page request.

export type FeedbackType = "bug" | "idea" | "confusing" | "other";

export interface FeedbackWorkspace {
  projectId: string | null;
  projectName: string | null;
  documentId: string | null;
  documentTitle: string | null;
  mode: string;
  projectTab: string;
}

export type FeedbackContext =
  | {
      included: true;
      timestamp: string;
      app: { url: string; userAgent: string; language: string; viewport: { width: number; height: number } };
      workspace: FeedbackWorkspace;
    }
  | { included: false; timestamp: string };

export function feedbackContext(included: boolean, workspace: FeedbackWorkspace, now: Date = new Date(), win: Window = window): FeedbackContext {
  const timestamp = now.toISOString();
  if (!included) return { included: false, timestamp };
  return {
    included: true,
    timestamp,
    app: {
      url: win.location.href,
      userAgent: win.navigator.userAgent,
      language: win.navigator.language,
      viewport: { width: win.innerWidth, height: win.innerHeight },
    },
    workspace,
  };
}

export type FeedbackOutcome = { kind: "sent"; delivered: boolean } | { kind: "failed"; error: string | null };

/**
 * Posts the feedback. Inside the host the page's router carries the request
 * to the service; on the web the bearer token is added here, since no router
 * stands between the page and its own origin.
 */
export async function sendFeedback(
  body: { type: FeedbackType; message: string; context: FeedbackContext },
  deps: { fetch: typeof fetch; token(): Promise<string | null> },
): Promise<FeedbackOutcome> {
  let reply: Response;
  try {
    const token = await deps.token();
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    reply = await deps.fetch("/api/v1/feedback", { method: "POST", headers, body: JSON.stringify(body) });
  } catch {
    return { kind: "failed", error: null };
  }
  let data: Record<string, unknown> = {};
  try {
    const parsed: unknown = await reply.json();
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) data = parsed as Record<string, unknown>;
  } catch {
    // Not JSON: the generic failure below.
  }
  const error = typeof data.error === "string" && data.error.trim() !== "" ? data.error : null;
  if (reply.ok && data.ok === true) return { kind: "sent", delivered: data.delivered === true };
  return { kind: "failed", error };
}
