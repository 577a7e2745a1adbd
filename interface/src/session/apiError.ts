// The service error of the interface: the HTTP status and a message for the writer.

export class ApiError extends Error {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

export function isApiError(error: unknown): error is ApiError {
  return error instanceof ApiError;
}

/**
 * The service's message as a writer reads it: an error body of JSON gives its
 * `error` (or `message`) text; JSON without one gives a sentence for the
 * status. Any other text is already words.
 */
export function readableMessage(error: ApiError): string {
  const text = error.message.trim();
  if (!text.startsWith("{") && !text.startsWith("[")) return error.message;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    // Cut off at its length limit, or not JSON at all: no words to take out.
    value = null;
  }
  if (typeof value === "object" && value !== null && !Array.isArray(value)) {
    for (const field of ["error", "message"]) {
      const said = (value as Record<string, unknown>)[field];
      if (typeof said === "string" && said.trim() !== "") return said.trim();
    }
  }
  return error.status === 503
    ? "The service is not available right now. Try again in a moment."
    : "The service could not answer the request.";
}
