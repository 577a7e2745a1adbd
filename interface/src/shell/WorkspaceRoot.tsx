import { Trans } from "@lingui/react/macro";
import { useState } from "react";
import { useOptionalIdentity } from "../session/identity";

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
 * A minimal workspace root: the names of the loaded projects and a way to
 * sign out. The workspace layout (sidebar, project tree, centre pane, side
 * panels, the account menu) replaces it.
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

  return (
    <main className="penwold-root penwold-workspace" data-owner={ownerId}>
      <h1>
        <Trans>Your projects</Trans>
      </h1>
      {initialProjects.length === 0 ? (
        <p className="penwold-workspace-empty">
          <Trans>No projects yet.</Trans>
        </p>
      ) : (
        <ul className="penwold-project-list" aria-label="Projects">
          {initialProjects.map((project) => (
            <li key={project.id} data-project-id={project.id}>
              {project.name}
            </li>
          ))}
        </ul>
      )}
      {identity && (
        <button type="button" className="penwold-workspace-sign-out" onClick={() => void signOut()} disabled={signingOut}>
          <Trans>Sign out</Trans>
        </button>
      )}
      {signOutError !== null && (
        <p className="penwold-signin-error" role="alert">
          {signOutError}
        </p>
      )}
    </main>
  );
}
