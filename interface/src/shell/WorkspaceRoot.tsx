import { Trans } from "@lingui/react/macro";
import { useState } from "react";
import { useOptionalIdentity } from "../session/identity";
import { workspaceApi, workspaceLog } from "../workspace/runtime";
import { WorkspaceView } from "../workspace/ui/WorkspaceView";

export interface ProjectSummary {
  id: string;
  name: string;
}

export interface WorkspaceRootProps {
  initialProjects: ProjectSummary[];
  initialUserSettings: unknown;
  initialAnnouncements: unknown[];
  ownerId: string;
  /** The splash already played, so the root skips its own opening. */
  openingAlreadyShown: boolean;
}

/**
 * The workspace root: the library and documents columns beside the main
 * pane, and a way to sign out. The grid layout, the top bar, the side panels
 * and the account menu come in around it.
 */
export function WorkspaceRoot({ initialProjects, ownerId }: WorkspaceRootProps) {
  const identity = useOptionalIdentity();
  const [signingOut, setSigningOut] = useState(false);
  const [signOutError, setSignOutError] = useState<string | null>(null);

  async function signOut() {
    if (!identity) return;
    setSigningOut(true);
    setSignOutError(null);
    try {
      await identity.signOut();
    } catch (error) {
      setSigningOut(false);
      setSignOutError(error instanceof Error ? error.message : String(error));
    }
  }

  const footer = identity && (
    <>
      <button type="button" className="penwold-workspace-sign-out" onClick={() => void signOut()} disabled={signingOut}>
        <Trans>Sign out</Trans>
      </button>
      {signOutError !== null && (
        <p className="penwold-signin-error" role="alert">
          {signOutError}
        </p>
      )}
    </>
  );

  return (
    <div className="penwold-workspace" data-owner={ownerId}>
      <h1 className="penwold-visually-hidden">
        <Trans>Your projects</Trans>
      </h1>
      <WorkspaceView initialProjects={initialProjects} api={workspaceApi()} log={workspaceLog} footer={footer} />
    </div>
  );
}
