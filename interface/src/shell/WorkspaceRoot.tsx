import { Trans } from "@lingui/react/macro";
import { useCallback, useMemo, useState } from "react";
import { settings } from "../config/settings";
import { useOptionalIdentity } from "../session/identity";
import { session } from "../session/runtime";
import type { Profile } from "../session/session";
import type { WorkspaceRootProps } from "../session/WorkspaceLoader";
import type { Api } from "../workspace/client/api";
import { workspaceApi, workspaceLog } from "../workspace/runtime";
import type { SaveStatusStore } from "../workspace/state/saveStatus";
import { WorkspaceView } from "../workspace/ui/WorkspaceView";
import type { AccountMenuProps } from "./AccountMenu";
import type { DialogService } from "../lib/dialogs/dialogService";
import { createPreferences, type Preferences } from "./prefs/preferences";
import { pageStorage, type KeyValueStorage } from "./prefs/storage";
import { readStoredSelection, restoreSelection } from "./selectionRestore";
import { Shell } from "./Shell";

/** What the page provides; tests hand in their own. */
export interface WorkspaceRootServices {
  api: Api;
  log(line: string, error?: unknown): void;
  storage: KeyValueStorage | null;
  prefs?: Preferences;
  status?: SaveStatusStore;
  dialogs?: DialogService;
  pageFetch: typeof fetch;
  token(): Promise<string | null>;
  readProfile(): Promise<Profile | null>;
}

function pageServices(): WorkspaceRootServices {
  return {
    api: workspaceApi(),
    log: workspaceLog,
    storage: pageStorage(),
    pageFetch: (input, init) => window.fetch(input, init),
    token: () => session().readAccessToken(),
    readProfile: () => session().readProfile(),
  };
}

/** The workspace root: the shell around the workspace, with the writer's preferences and account. */
export function WorkspaceRoot(props: WorkspaceRootProps & { services?: WorkspaceRootServices }) {
  const { initialProjects, initialUserSettings, initialAnnouncements, ownerId } = props;
  const identity = useOptionalIdentity();
  const [services] = useState(() => props.services ?? pageServices());
  const [prefs] = useState(() => services.prefs ?? createPreferences(services.storage, (line) => services.log(line)));
  const initialSelection = useCallback(
    (projects: Parameters<typeof restoreSelection>[0]) => restoreSelection(projects, readStoredSelection(services.storage)),
    [services],
  );

  const account = useMemo<AccountMenuProps | null>(() => {
    if (!identity || !identity.loaded || !identity.identityOrigin) return null;
    const accountOrigin = settings().identityAccountOrigin || identity.identityOrigin;
    return { readProfile: services.readProfile, identityOrigin: accountOrigin, signOut: () => identity.signOut() };
  }, [identity, services]);

  return (
    <div className="penwold-workspace" data-owner={ownerId}>
      <h1 className="penwold-visually-hidden">
        <Trans>Your projects</Trans>
      </h1>
      <WorkspaceView
        initialProjects={initialProjects}
        api={services.api}
        log={services.log}
        initialSelection={initialSelection}
        {...(ownerId ? { accountId: ownerId } : {})}
        {...(services.status ? { status: services.status } : {})}
        {...(services.dialogs ? { dialogs: services.dialogs } : {})}
      >
        <Shell
          prefs={prefs}
          storage={services.storage}
          ownerId={ownerId}
          initialUserSettings={initialUserSettings}
          announcements={initialAnnouncements}
          api={services.api}
          log={services.log}
          account={account}
          pageFetch={services.pageFetch}
          token={services.token}
        />
      </WorkspaceView>
    </div>
  );
}
