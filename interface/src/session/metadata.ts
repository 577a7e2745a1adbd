// The authorization server's metadata (RFC 8414), read once per page load.

export interface ServerMetadata {
  authorization_endpoint: string;
  token_endpoint: string;
  userinfo_endpoint?: string;
  issuer?: string;
  /** Where a browser session's cookie is revoked at sign-out (RFC 7009). */
  revocation_endpoint?: string;
}

function nonEmpty(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/**
 * A reader of the metadata at `origin`: concurrent and later callers share one
 * read; a failed read is forgotten so that the next call tries again.
 */
export function createMetadataReader(origin: string, fetcher: typeof fetch): () => Promise<ServerMetadata> {
  let inFlight: Promise<ServerMetadata> | null = null;

  async function read(): Promise<ServerMetadata> {
    const reply = await fetcher(`${origin}/.well-known/oauth-authorization-server`, { method: "GET" });
    if (!reply.ok) throw new Error(`${origin} does not publish an authorization server document (${reply.status}).`);
    const document = (await reply.json().catch(() => ({}))) as Record<string, unknown> | null;
    const authorization = nonEmpty(document?.authorization_endpoint);
    const token = nonEmpty(document?.token_endpoint);
    if (!authorization || !token) throw new Error(`${origin} published an authorization server document with no endpoints.`);
    const metadata: ServerMetadata = { authorization_endpoint: authorization, token_endpoint: token };
    const issuer = nonEmpty(document?.issuer);
    if (issuer) metadata.issuer = issuer;
    const revocation = nonEmpty(document?.revocation_endpoint);
    if (revocation) metadata.revocation_endpoint = revocation;
    let userinfo = nonEmpty(document?.userinfo_endpoint);
    if (!userinfo && issuer) {
      try {
        const openid = await fetcher(`${issuer.replace(/\/+$/, "")}/.well-known/openid-configuration`, { method: "GET" });
        if (openid.ok) userinfo = nonEmpty(((await openid.json()) as Record<string, unknown> | null)?.userinfo_endpoint);
      } catch {
        // Without user info the profile reads as null; the sign-in still works.
      }
    }
    if (userinfo) metadata.userinfo_endpoint = userinfo;
    return metadata;
  }

  return () => {
    if (!inFlight) {
      const attempt = read();
      inFlight = attempt;
      attempt.catch(() => {
        if (inFlight === attempt) inFlight = null;
      });
    }
    return inFlight;
  };
}
