// The one confirm and prompt service of the interface. A new request first
// answers the pending one with no (or nothing).

export interface ConfirmRequest {
  title: string;
  description?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
}

export interface PromptRequest {
  title: string;
  description?: string;
  placeholder?: string;
  defaultValue?: string;
  confirmLabel?: string;
  cancelLabel?: string;
}

export type PendingDialog =
  | { kind: "confirm"; key: number; request: ConfirmRequest; answer(yes: boolean): void }
  | { kind: "prompt"; key: number; request: PromptRequest; answer(text: string | null): void };

type Listener = () => void;

export function createDialogService() {
  let pending: PendingDialog | null = null;
  let key = 0;
  const listeners = new Set<Listener>();
  const notify = () => listeners.forEach((listener) => listener());

  function cancelPending() {
    const current = pending;
    pending = null;
    if (current?.kind === "confirm") current.answer(false);
    if (current?.kind === "prompt") current.answer(null);
  }

  function open<T>(make: (settle: (value: T) => void, key: number) => PendingDialog): Promise<T> {
    cancelPending();
    return new Promise<T>((resolve) => {
      key += 1;
      const mine = key;
      pending = make((value) => {
        if (pending?.key === mine) pending = null;
        resolve(value);
        notify();
      }, mine);
      notify();
    });
  }

  return {
    confirm(request: ConfirmRequest): Promise<boolean> {
      return open<boolean>((settle, k) => ({ kind: "confirm", key: k, request, answer: settle }));
    },
    prompt(request: PromptRequest): Promise<string | null> {
      return open<string | null>((settle, k) => ({ kind: "prompt", key: k, request, answer: settle }));
    },
    pending: () => pending,
    subscribe(listener: Listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type DialogService = ReturnType<typeof createDialogService>;

/** The interface's shared instance. */
export const dialogs = createDialogService();
