import { I18nProvider } from "@lingui/react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { i18n } from "./catalog/i18n";
import { AppRoot } from "./shell/AppRoot";
import "./styles.css";

const container = document.getElementById("root");
if (!container) throw new Error("The page has no #root element.");

createRoot(container).render(
  <StrictMode>
    <I18nProvider i18n={i18n}>
      <AppRoot />
    </I18nProvider>
  </StrictMode>,
);
