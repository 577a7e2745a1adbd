// The workspace over the in-memory service, for screenshots of the columns
// without a running service. Built on demand, never shipped.

import { I18nProvider } from "@lingui/react";
import { createRoot } from "react-dom/client";
import { i18n } from "../../catalog/i18n";
import "../../styles.css";
import { WorkspaceView } from "../ui/WorkspaceView";
import { memoryApi } from "./memoryApi";
import { seedProjects } from "./seed";

const empty = new URLSearchParams(window.location.search).has("empty");
const service = memoryApi(empty ? [] : seedProjects());
createRoot(document.getElementById("root")!).render(
  <I18nProvider i18n={i18n}>
    <WorkspaceView initialProjects={service.projects} api={service.api} log={(line) => console.warn(line)} />
  </I18nProvider>,
);
