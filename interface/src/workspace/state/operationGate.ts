// The one long operation of the tree at a time (an import, an export): what
// runs is public, so menus that would start another stay disabled until it
// ends, whatever the outcome.

import { observable, type Observable } from "../../lib/observable";

export type OperationKind = "import" | "export";

export interface OperationGate {
  /** The operation under way, or null. */
  running: Observable<OperationKind | null>;
  /** Runs `work` as the operation of its kind; false (nothing run) while another runs. */
  run(kind: OperationKind, work: () => Promise<void>): Promise<boolean>;
}

export function createOperationGate(): OperationGate {
  const running = observable<OperationKind | null>(null);
  return {
    running,
    async run(kind, work) {
      if (running.get() !== null) return false;
      running.set(kind);
      try {
        await work();
      } finally {
        running.set(null);
      }
      return true;
    },
  };
}
