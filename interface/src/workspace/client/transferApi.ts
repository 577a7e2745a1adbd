// Moving whole projects in and out of the service.

import type { ServiceClient } from "./serviceClient";

export interface ArchiveImported {
  projectId: string;
  firstDocumentId: string | null;
}

export interface TransferRequests {
  /** A project archive becomes a new project; a refusal is an ApiError whose message is the JSON reply. */
  importProjectArchive(file: Blob, name: string): Promise<ArchiveImported>;
}

export function transferApi(client: ServiceClient): TransferRequests {
  return {
    async importProjectArchive(file: Blob, name: string): Promise<ArchiveImported> {
      const form = new FormData();
      form.append("file", file, name);
      const reply = await client.postForm<{ projectId?: unknown; firstDocumentId?: unknown }>("/api/v1/import/archive", form);
      if (typeof reply?.projectId !== "string") throw new Error("Archive import failed");
      return { projectId: reply.projectId, firstDocumentId: typeof reply.firstDocumentId === "string" ? reply.firstDocumentId : null };
    },
  };
}
