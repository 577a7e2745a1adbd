#!/usr/bin/env python3
"""A new writer signs in the way the desktop app makes them: a scripted
browser (urllib with a cookie jar, following redirects) opens the authorize
URL, creates an account on the page, agrees on the consent page, is redirected to a loopback listener
with a code; the script then exchanges the code with the PKCE verifier,
refreshes twice and reads the user info, as the interface does.

Usage: new_user_sign_in.py PATH/TO/penwold-service
"""

import base64
import hashlib
import html.parser
import http.cookiejar
import http.server
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.parse
import urllib.request


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Forms(html.parser.HTMLParser):
    """Collects each form's action and its inputs, and every link."""

    def __init__(self):
        super().__init__()
        self.forms = []
        self.links = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.forms.append({"action": a.get("action", ""), "fields": []})
        elif tag == "input" and self.forms:
            self.forms[-1]["fields"].append((a.get("name", ""), a.get("value", "") or "", a.get("type", "text")))
        elif tag == "a" and "href" in a:
            self.links.append(a["href"])


def parse(page: str) -> Forms:
    p = Forms()
    p.feed(page)
    return p


class Callback(http.server.BaseHTTPRequestHandler):
    """The desktop host's loopback listener: keeps the redirect's query."""

    received = []

    def do_GET(self):
        target = self.path
        if "?" in target and ("code=" in target or "error=" in target):
            Callback.received.append(target.split("?", 1)[1])
            body = b"<!doctype html><p>Signed in. You can close this tab.</p>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def log_message(self, *args):
        pass


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def post_form(opener, url, fields, headers=None):
    data = urllib.parse.urlencode(fields).encode()
    request = urllib.request.Request(url, data=data, method="POST", headers=headers or {})
    request.add_header("Content-Type", "application/x-www-form-urlencoded")
    try:
        with opener.open(request, timeout=20) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def main():
    binary = sys.argv[1]
    if not os.path.exists(binary):
        print("no service binary at", binary)
        return 77
    data = tempfile.mkdtemp(prefix="penwold-auth-py-")
    env = {k: v for k, v in os.environ.items() if not k.startswith("PENWOLD_SERVICE_")}
    env["PENWOLD_SERVICE_PASSWORD_HASHING"] = "minimal"
    service = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data", data], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env, text=True)
    listener = http.server.HTTPServer(("127.0.0.1", 0), Callback)
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    try:
        line = service.stdout.readline().strip()
        check(line.startswith("listening on 127.0.0.1:"), "unexpected first line: " + line)
        origin = "http://" + line.split(" ")[-1]
        jar = http.cookiejar.CookieJar()
        browser = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
        api = urllib.request.build_opener()  # the app's own HTTP client: no cookies

        with api.open(origin + "/.well-known/oauth-authorization-server", timeout=20) as reply:
            meta = json.load(reply)
        for key in ("issuer", "authorization_endpoint", "token_endpoint", "userinfo_endpoint"):
            check(key in meta, "metadata lacks " + key)

        # What the interface makes before it opens the browser.
        verifier = b64url(secrets.token_bytes(32))
        challenge = b64url(hashlib.sha256(verifier.encode()).digest())
        state = b64url(secrets.token_bytes(16))
        redirect_uri = "http://127.0.0.1:%d/callback" % listener.server_address[1]
        client_id = "PenwoldDesktop01"
        query = urllib.parse.urlencode([
            ("response_type", "code"), ("client_id", client_id), ("redirect_uri", redirect_uri),
            ("scope", "openid profile email offline_access"), ("state", state),
            ("code_challenge", challenge), ("code_challenge_method", "S256"), ("prompt", "login"),
        ])
        with browser.open(meta["authorization_endpoint"] + "?" + query, timeout=20) as reply:
            sign_in_page = reply.read().decode()
        create_links = [l for l in parse(sign_in_page).links if l.startswith("/oauth/create-account")]
        check(create_links, "the sign-in page has no create-account link")

        with browser.open(origin + create_links[0], timeout=20) as reply:
            create_page = reply.read().decode()
        forms = parse(create_page).forms
        check(len(forms) == 1, "expected one form on the create-account page")
        form = forms[0]
        fields = [(n, v) for (n, v, t) in form["fields"] if t == "hidden"]
        check(any(n == "csrf_token" and v for n, v in fields), "the form carries no CSRF token")
        fields += [("name", "Octavia Butler"), ("email", "octavia@example.com"), ("password", "kindred-1979")]
        status, consent_page = post_form(browser, origin + form["action"], fields, {"Origin": origin})
        check(status == 200 and "Sign in to Penwold on this computer?" in consent_page,
              "no consent step after creating the account (%d)" % status)
        check(not Callback.received, "a code reached the listener before the writer agreed")
        consent = [f for f in parse(consent_page).forms if f["action"] == "/oauth/consent"]
        check(len(consent) == 1, "the consent page has no form")
        fields = [(n, v) for (n, v, t) in consent[0]["fields"] if t == "hidden"] + [("decision", "allow")]
        status, _ = post_form(browser, origin + "/oauth/consent", fields, {"Origin": origin})
        check(status == 200, "the redirect to the loopback listener did not land (%d)" % status)
        check(len(Callback.received) == 1, "the listener got %d redirects" % len(Callback.received))

        result = urllib.parse.parse_qs(Callback.received[0])
        check(result.get("state") == [state], "state came back changed")
        check("code" in result, "no code in " + Callback.received[0])

        def token(fields):
            return post_form(api, meta["token_endpoint"], fields)

        status, body = token([("grant_type", "authorization_code"), ("code", result["code"][0]),
                              ("redirect_uri", redirect_uri), ("client_id", client_id),
                              ("code_verifier", verifier)])
        check(status == 200, "token exchange failed: %d %s" % (status, body))
        tokens = json.loads(body)
        check(tokens["token_type"] == "Bearer" and tokens["expires_in"] == 3600, "unexpected token reply")
        seen = [tokens["refresh_token"]]
        for _ in range(2):
            status, body = token([("grant_type", "refresh_token"), ("refresh_token", seen[-1]),
                                  ("client_id", client_id)])
            check(status == 200, "refresh failed: %d %s" % (status, body))
            tokens = json.loads(body)
            check(tokens["refresh_token"] not in seen, "the refresh token was not rotated")
            seen.append(tokens["refresh_token"])

        request = urllib.request.Request(meta["userinfo_endpoint"],
                                         headers={"Authorization": "Bearer " + tokens["access_token"]})
        with api.open(request, timeout=20) as reply:
            info = json.load(reply)
        expected = {"name": "Octavia Butler", "given_name": "Octavia", "family_name": "Butler",
                    "email": "octavia@example.com", "picture": None}
        for key, value in expected.items():
            check(info.get(key) == value, "userinfo %s is %r" % (key, info.get(key)))
        check(info.get("sub"), "userinfo has no sub")

        request = urllib.request.Request(origin + "/api/v1/workspace?lean=1",
                                         headers={"Authorization": "Bearer " + tokens["access_token"]})
        with api.open(request, timeout=20) as reply:
            check(reply.status == 200, "the workspace refused the new writer's token")

        # The first refresh token was rotated away: presenting it again
        # ends the session.
        status, body = token([("grant_type", "refresh_token"), ("refresh_token", seen[0]), ("client_id", client_id)])
        check(status == 400 and json.loads(body)["error"] == "invalid_grant", "a rotated token was accepted")
        status, _ = token([("grant_type", "refresh_token"), ("refresh_token", seen[-1]), ("client_id", client_id)])
        check(status == 400, "the family survived the reuse of a rotated token")
        print("new writer signed in, refreshed twice and read the profile")
        return 0
    finally:
        listener.shutdown()
        service.terminate()
        try:
            service.wait(timeout=10)
        except subprocess.TimeoutExpired:
            service.kill()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
