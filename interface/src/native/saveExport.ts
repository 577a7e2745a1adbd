// The page's save step for exports: the host's save panel writes the file,
// then the file manager shows it (a failure to show it is ignored).

import { Commands } from "./commands";
import { invoke } from "./host";

/** The path the file was saved to, or null when the writer cancelled the panel. */
export async function saveExport(name: string, bytes: Uint8Array): Promise<string | null> {
  // The bytes travel as a JSON array of numbers.
  const path = await invoke<string | null>(Commands.saveExport, { name, bytes: Array.from(bytes) });
  if (typeof path !== "string") return null;
  try {
    await invoke(Commands.revealFile, { path });
  } catch {
    // Showing the file is a courtesy; the file is saved.
  }
  return path;
}
