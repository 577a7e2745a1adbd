// What the page does when its script loads: the diagnostics line, the native
// integrations inside the host, then the interface tree.

import { I18nProvider } from "@lingui/react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { i18n } from "../catalog/i18n";
import { adoptPageOrigin, settings } from "../config/settings";
import { attachConsole } from "../native/console";
import { installContextMenuSuppression } from "../native/contextMenu";
import { hostBridge, isNativeMode } from "../native/host";
import { installLinkInterception } from "../native/links";
import { hostInfo, hostWarn } from "../native/log";
import { saveExport } from "../native/saveExport";
import { diagnosticsLine, startProbe } from "../session/diagnostics";
import { ErrorBoundary } from "../session/ErrorBoundary";
import { IdentityProvider } from "../session/identity";
import { loadWorkspace, prepareWorkspace, workspaceRootChunk } from "./workspaceChunk";
import { UpdateNotice } from "./UpdateNotice";
import { hostUpdater } from "./updates";
import { installExportRouting } from "../session/exportRouter";
import { installRequestRouter } from "../session/router";
import { hostFetch, openInBrowser, session, setTokenSource, signInClientId } from "../session/runtime";
import { SessionGate } from "../session/SessionGate";

export const NATIVE_CLASS = "penwold-native";

function installNativeIntegrations(): void {
  const config = settings();
  document.documentElement.classList.add(NATIVE_CLASS);
  installLinkInterception({ openUrl: openInBrowser, serviceOrigin: config.serviceOrigin, warn: hostWarn });
  installContextMenuSuppression();
  attachConsole(hostBridge()).catch((error: unknown) => console.warn("Could not mirror the host log", error));
  installRequestRouter({
    tokenSource: () => session().readAccessToken(),
    hostFetch: hostFetch(),
    serviceOrigin: config.serviceOrigin,
  });
  // Over the request router: export addresses become the project's export call, which it then sends.
  installExportRouting({ save: saveExport, log: hostInfo, consoleError: (message, error) => console.error(message, error) });
}

export function boot(container: HTMLElement): void {
  const native = isNativeMode();
  if (!native) adoptPageOrigin(window.location.origin);
  const config = settings();

  const line = diagnosticsLine(config.environment, window.location, native);
  if (native) {
    hostInfo(line);
    startProbe(hostInfo);
    installNativeIntegrations();
  } else {
    console.info(line);
  }

  const pageSession = session();
  // Only the desktop window updates itself.
  const updater = native ? hostUpdater(hostInfo) : null;
  createRoot(container).render(
    <StrictMode>
      <IdentityProvider publishableKey={config.publishableKey} signOutDestination="/" session={pageSession}>
        <I18nProvider i18n={i18n}>
          <ErrorBoundary>
            <SessionGate
              session={pageSession}
              installTokenSource={setTokenSource}
              loadWorkspace={loadWorkspace}
              clientId={signInClientId()}
              siteOrigin={config.productSiteOrigin}
              serviceOrigin={config.serviceOrigin}
              prepareWorkspace={prepareWorkspace}
              renderRoot={(props) => {
                // The gate renders the root only after the load, which waited for the chunk.
                const chunk = workspaceRootChunk.current();
                if (!chunk) return null;
                return (
                  <>
                    <chunk.WorkspaceRoot {...props} />
                    {updater && <UpdateNotice updater={updater} openChangelog={() => void openInBrowser(`${config.productSiteOrigin}/changelog`)} />}
                  </>
                );
              }}
              {...(native ? { log: hostInfo } : {})}
            />
          </ErrorBoundary>
        </I18nProvider>
      </IdentityProvider>
    </StrictMode>,
  );
}
