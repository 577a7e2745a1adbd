// openid-client, a certified OpenID Connect relying party, against the
// service: discovery, the code grant with PKCE, state and nonce through the
// service's own create-account, sign-in and consent pages (driven here with
// plain HTTP and a cookie jar), the ID token as the library validates it
// (signature, issuer, audience, nonce, expiry), user info with the subject
// check, refresh with rotation, and revocation.
import assert from "node:assert/strict";
import { test } from "node:test";
import * as oidc from "openid-client";
import { newEmail, serviceOrigin } from "../../lib/browser.mjs";

const origin = serviceOrigin();
const clientId = "PenwoldDesktop01"; // the desktop client: any loopback port
const redirectUri = "http://127.0.0.1:53682/callback";
const password = "a long enough password";
const email = newEmail("oidc");

/** A browser reduced to what the pages need: cookies, forms, no redirects followed. */
function browser() {
  const jar = new Map();
  const send = async (url, init = {}) => {
    const headers = { ...(init.headers ?? {}), cookie: [...jar].map(([k, v]) => `${k}=${v}`).join("; ") };
    const reply = await fetch(new URL(url, origin), { ...init, headers, redirect: "manual" });
    for (const line of reply.headers.getSetCookie()) {
      const [pair] = line.split(";");
      const eq = pair.indexOf("=");
      const name = pair.slice(0, eq).trim();
      if (/Max-Age=0/i.test(line)) jar.delete(name);
      else jar.set(name, pair.slice(eq + 1));
    }
    return reply;
  };
  return {
    get: (url) => send(url),
    post: (path, fields) =>
      send(path, { method: "POST", body: new URLSearchParams(fields), headers: { "content-type": "application/x-www-form-urlencoded", origin } }),
  };
}

const unescape = (text) => text.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

/** The hidden fields of the page's form that posts to `action`. */
function formOf(html, action) {
  const start = html.indexOf(`action="${action}"`);
  assert.ok(start >= 0, `no form for ${action} in:\n${html.slice(0, 400)}`);
  const form = html.slice(start, html.indexOf("</form>", start));
  const fields = {};
  for (const [, name, value] of form.matchAll(/<input type="hidden" name="([^"]*)" value="([^"]*)">/g)) fields[unescape(name)] = unescape(value);
  return fields;
}

/** From the authorization URL through a page's form (and the consent page) to the redirect that carries the code. */
async function throughPages(agent, authorizationUrl, fill) {
  let page = await agent.get(authorizationUrl);
  assert.equal(page.status, 200);
  let html = await page.text();
  const [action, fields] = await fill(html, agent);
  page = await agent.post(action, fields);
  if (page.status === 200) {
    html = await page.text();
    page = await agent.post("/oauth/consent", { ...formOf(html, "/oauth/consent"), decision: "allow" });
  }
  assert.equal(page.status, 303, await page.text());
  return new URL(page.headers.get("location"));
}

async function discovered() {
  return oidc.discovery(new URL(origin), clientId, { redirect_uris: [redirectUri] }, oidc.None(), { execute: [oidc.allowInsecureRequests] });
}

async function codeFlow(config, fill, scope = "openid profile email offline_access", idTokenExpected = true) {
  const verifier = oidc.randomPKCECodeVerifier();
  // A plain OAuth client (no openid) sends no nonce, and the library then reads the reply as OAuth.
  const nonce = idTokenExpected ? oidc.randomNonce() : undefined;
  const state = oidc.randomState();
  const url = oidc.buildAuthorizationUrl(config, {
    redirect_uri: redirectUri,
    scope,
    code_challenge: await oidc.calculatePKCECodeChallenge(verifier),
    code_challenge_method: "S256",
    state,
    ...(nonce ? { nonce } : {}),
  });
  const callback = await throughPages(browser(), url, fill);
  return oidc.authorizationCodeGrant(config, callback, { pkceCodeVerifier: verifier, expectedState: state, idTokenExpected, ...(nonce ? { expectedNonce: nonce } : {}) });
}

test("discovery gives the library everything it needs", async () => {
  const config = await discovered();
  const server = config.serverMetadata();
  assert.equal(server.issuer, origin);
  assert.deepEqual(server.id_token_signing_alg_values_supported, ["EdDSA"]);
  assert.ok(server.jwks_uri && server.userinfo_endpoint && server.revocation_endpoint);
});

test("a writer signs in, the ID token checks out, user info names the same writer, refresh rotates, revocation ends it", async () => {
  const config = await discovered();
  // A new account through the create-account page, reached from the sign-in page.
  const created = await codeFlow(config, async (html, agent) => {
    const href = unescape(/href="(\/oauth\/create-account[^"]*)"/.exec(html)[1]);
    const page = await (await agent.get(href)).text();
    return ["/oauth/create-account", { ...formOf(page, "/oauth/create-account"), name: "Ada Lovelace", email, password }];
  });
  assert.ok(created.id_token);

  // Then the same writer through the sign-in form, as any later visit.
  const tokens = await codeFlow(config, async (html) => ["/oauth/sign-in", { ...formOf(html, "/oauth/sign-in"), email, password }]);
  const claims = tokens.claims();
  assert.equal(claims.iss, origin);
  assert.equal(claims.aud, clientId);
  assert.equal(claims.email, email);
  assert.equal(claims.name, "Ada Lovelace");
  assert.equal(claims.sub, created.claims().sub);
  assert.ok(typeof claims.auth_time === "number" && typeof claims.sid === "string");

  const info = await oidc.fetchUserInfo(config, tokens.access_token, claims.sub);
  assert.equal(info.email, email);
  await assert.rejects(oidc.fetchUserInfo(config, tokens.access_token, "somebody-else"));

  const refreshed = await oidc.refreshTokenGrant(config, tokens.refresh_token);
  assert.notEqual(refreshed.refresh_token, tokens.refresh_token);
  assert.equal(refreshed.claims().sub, claims.sub);

  await oidc.tokenRevocation(config, refreshed.refresh_token);
  await assert.rejects(oidc.refreshTokenGrant(config, refreshed.refresh_token), (error) => error.error === "invalid_grant");
});

test("without openid in the scope there is no ID token", async () => {
  const config = await discovered();
  const fill = async (html) => ["/oauth/sign-in", { ...formOf(html, "/oauth/sign-in"), email, password }];
  const tokens = await codeFlow(config, fill, "profile email", false);
  assert.ok(tokens.access_token);
  assert.equal(tokens.id_token, undefined);
});
