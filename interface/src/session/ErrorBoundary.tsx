import { Trans } from "@lingui/react/macro";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface ErrorBoundaryState {
  error: Error | null;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

/** Catches rendering failures below it; the session and stored data stay untouched. */
export class ErrorBoundary extends Component<{ children: ReactNode; reload?: () => void }, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { error: asError(error) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Penwold crashed while rendering", error, info.componentStack);
  }

  private readonly tryAgain = () => {
    this.setState({ error: null });
  };

  private readonly reload = () => {
    (this.props.reload ?? (() => window.location.reload()))();
  };

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="penwold-crash" role="alert">
        <div className="penwold-crash-caption">Penwold</div>
        <h1>
          <Trans>Something in the app stopped drawing.</Trans>
        </h1>
        <p>
          <Trans>
            Your writing is safe — this is the interface, not your work. The error below is the whole of what happened, and it
            is worth sending on.
          </Trans>
        </p>
        <pre>{error.message}</pre>
        <div className="penwold-crash-actions">
          <button type="button" onClick={this.tryAgain}>
            <Trans>Try again</Trans>
          </button>
          <button type="button" onClick={this.reload}>
            <Trans>Reload</Trans>
          </button>
        </div>
      </div>
    );
  }
}
