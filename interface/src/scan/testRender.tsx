// Rendering a scan component with the catalogue for tests; `unmountAll`
// after each test.
import { i18n } from "@lingui/core";
import { I18nProvider } from "@lingui/react";
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

i18n.loadAndActivate({ locale: "en", messages: {} });

const mounted: (() => void)[] = [];

export async function renderWithCatalogue(node: ReactNode): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(<I18nProvider i18n={i18n}>{node}</I18nProvider>));
  mounted.push(() => {
    act(() => root.unmount());
    container.remove();
  });
  return container;
}

export function unmountAll() {
  mounted.splice(0).forEach((unmount) => unmount());
}
