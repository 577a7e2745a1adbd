import { Trans } from "@lingui/react/macro";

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
 * A minimal workspace root: the names of the loaded projects. The workspace
 * layout (sidebar, project tree, centre pane, side panels) replaces it.
 */
export function WorkspaceRoot({ initialProjects, ownerId }: WorkspaceRootProps) {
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
    </main>
  );
}
