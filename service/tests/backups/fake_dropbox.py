#!/usr/bin/env python3
"""A fake Dropbox on 127.0.0.1 for the backups' tests.

It answers the endpoints the service calls with Dropbox's own request and
reply shapes: the OAuth 2 authorize page and token endpoint (authorization
code with PKCE, and the refresh grant), /2/users/get_current_account,
/2/files/upload, /2/files/upload_session/{start,append_v2,finish},
/2/files/list_folder (two entries a page, so /continue is used),
/2/files/delete_v2 and /2/auth/token/revoke. Each Dropbox account has its
own files; a file exists only once its upload (or its session's finish)
completed.

The authorize page shows an "Allow" link back to the redirect URI (a
browser clicks it); with auto=1 in its query it redirects at once.
fake_account=EMAIL picks the account (default writer@dropbox.test).

For the tests: GET /_fake/state (files by account, revoked tokens, the
requests seen, their Authorization headers left out), and POST
/_fake/control {"cut": "upload"} to cut the next upload or session part
half-way (the connection closes with no reply), {"expire": true} to make
every access token refused until refreshed. Prints "port N" once ready.

Usage: fake_dropbox.py APP_KEY APP_SECRET
"""

import base64
import hashlib
import json
import secrets
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

APP_KEY, APP_SECRET = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()
CODES = {}      # code -> {challenge, redirect_uri, account}
TOKENS = {}     # access token -> account
REFRESH = {}    # refresh token -> account
REVOKED = []
ISSUED = []     # every token handed out, so a test can look for it where it must not be
FILES = {}      # account -> {path_lower: metadata}
SESSIONS = {}   # session id -> {account, data}
REQUESTS = []
CONTROL = {"cut": None}


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


def new_token(account):
    access, refresh = "sl." + secrets.token_urlsafe(24), "rt." + secrets.token_urlsafe(24)
    TOKENS[access] = account
    REFRESH[refresh] = account
    ISSUED.extend([access, refresh])
    return access, refresh


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=None, content_type="application/json", headers=None):
        data = (body if isinstance(body, str) else json.dumps(body)).encode() if body is not None else b""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def api_error(self, status, summary, tag):
        self.reply(status, {"error_summary": summary, "error": {".tag": tag}})

    def account(self):
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else ""
        with LOCK:
            if CONTROL.get("expire") or token not in TOKENS:
                return None
            return TOKENS[token]

    def read_body(self, cut=False):
        length = int(self.headers.get("Content-Length", "0"))
        if cut:
            self.rfile.read(length // 2)
            self.close_connection = True
            self.connection.shutdown(2)
            return None
        return self.rfile.read(length)

    def record(self, body):
        entry = {"method": self.command, "path": self.path.split("?")[0],
                 "arg": self.headers.get("Dropbox-API-Arg"),
                 "contentType": self.headers.get("Content-Type"),
                 "bearer": self.headers.get("Authorization", "").startswith("Bearer ")}
        if self.path.startswith("/oauth2/token"):
            entry["form"] = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode()).items()}
        with LOCK:
            REQUESTS.append(entry)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        if url.path == "/_fake/state":
            with LOCK:
                state = {"files": {a: sorted(f.values(), key=lambda m: m["path_lower"]) for a, f in FILES.items()},
                         "revoked": list(REVOKED), "issued": list(ISSUED), "requests": list(REQUESTS)}
            return self.reply(200, state)
        if url.path == "/oauth2/authorize":
            if q.get("client_id") != APP_KEY or q.get("response_type") != "code" \
                    or q.get("code_challenge_method") != "S256" or not q.get("code_challenge"):
                return self.reply(400, "bad authorize request", "text/plain")
            code = secrets.token_urlsafe(16)
            with LOCK:
                CODES[code] = {"challenge": q["code_challenge"], "redirect_uri": q.get("redirect_uri"),
                               "account": q.get("fake_account", "writer@dropbox.test")}
            back = q["redirect_uri"] + "?" + urllib.parse.urlencode({"code": code, "state": q.get("state", "")})
            if q.get("auto") == "1":
                return self.reply(302, "", "text/plain", {"Location": back})
            page = ("<!doctype html><html><body><h1>Allow Penwold to use your Dropbox?</h1>"
                    '<a id="allow" href="%s">Allow</a></body></html>') % back.replace("&", "&amp;")
            return self.reply(200, page, "text/html")
        self.reply(404, {"error": "not_found"})

    def do_POST(self):
        path = self.path.split("?")[0]
        cut_now = False
        with LOCK:
            if CONTROL["cut"] == "upload" and path in ("/2/files/upload", "/2/files/upload_session/append_v2",
                                                       "/2/files/upload_session/finish"):
                CONTROL["cut"] = None
                cut_now = True
        body = self.read_body(cut=cut_now)
        if body is None:
            with LOCK:
                REQUESTS.append({"method": "POST", "path": path, "cut": True})
            return
        if path == "/_fake/control":
            with LOCK:
                CONTROL.update(json.loads(body or b"{}"))
            return self.reply(200, {})
        self.record(body)
        if path == "/oauth2/token":
            return self.token(body)
        ctype = self.headers.get("Content-Type")
        if path.startswith("/2/") and "upload" not in path and ctype not in (None, "application/json"):
            return self.reply(400, 'Error in call to API function: Bad HTTP "Content-Type" header: "%s".' % ctype,
                              "text/plain")
        account = self.account()
        if account is None:
            return self.reply(401, {"error_summary": "expired_access_token/", "error": {".tag": "expired_access_token"}})
        arg = json.loads(self.headers.get("Dropbox-API-Arg") or "null")
        if path == "/2/users/get_current_account":
            return self.reply(200, {"account_id": "dbid:" + account, "email": account,
                                    "name": {"display_name": account.split("@")[0]}})
        if path == "/2/auth/token/revoke":
            token = self.headers["Authorization"][7:]
            with LOCK:
                TOKENS.pop(token, None)
                REVOKED.append(token)
            return self.reply(200, "null")
        if path == "/2/files/upload":
            if self.headers.get("Content-Type") != "application/octet-stream":
                return self.reply(400, "bad content type", "text/plain")
            return self.commit(account, arg, body)
        if path == "/2/files/upload_session/start":
            sid = secrets.token_hex(8)
            with LOCK:
                SESSIONS[sid] = {"account": account, "data": body}
            return self.reply(200, {"session_id": sid})
        if path in ("/2/files/upload_session/append_v2", "/2/files/upload_session/finish"):
            cursor = arg["cursor"]
            with LOCK:
                session = SESSIONS.get(cursor["session_id"])
                if not session or session["account"] != account:
                    return self.api_error(409, "lookup_failed/not_found/", "lookup_failed")
                if cursor["offset"] != len(session["data"]):
                    return self.api_error(409, "lookup_failed/incorrect_offset/", "lookup_failed")
                session["data"] += body
                data = session["data"]
            if path.endswith("append_v2"):
                return self.reply(200, "null")
            with LOCK:
                SESSIONS.pop(cursor["session_id"], None)
            return self.commit(account, arg["commit"], data)
        if path in ("/2/files/list_folder", "/2/files/list_folder/continue"):
            req = json.loads(body)
            if path.endswith("continue"):
                folder, start = json.loads(base64.b64decode(req["cursor"]))
            else:
                folder, start = req["path"].lower(), 0
            with LOCK:
                entries = [m for p, m in sorted(FILES.get(account, {}).items()) if p.rsplit("/", 1)[0] == folder]
            if not entries and start == 0:
                return self.reply(409, {"error_summary": "path/not_found/..",
                                        "error": {".tag": "path", "path": {".tag": "not_found"}}})
            page = entries[start:start + 2]
            cursor = base64.b64encode(json.dumps([folder, start + 2]).encode()).decode()
            return self.reply(200, {"entries": page, "cursor": cursor, "has_more": start + 2 < len(entries)})
        if path == "/2/files/delete_v2":
            req = json.loads(body)
            with LOCK:
                meta = FILES.get(account, {}).pop(req["path"].lower(), None)
            if meta is None:
                return self.reply(409, {"error_summary": "path_lookup/not_found/..",
                                        "error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})
            return self.reply(200, {"metadata": meta})
        self.reply(404, {"error": "not_found"})

    def token(self, body):
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode()).items()}
        if form.get("client_id") != APP_KEY or form.get("client_secret") != APP_SECRET:
            return self.reply(400, {"error": "invalid_client", "error_description": "Invalid client_id or secret"})
        grant = form.get("grant_type")
        with LOCK:
            if grant == "authorization_code":
                info = CODES.pop(form.get("code", ""), None)
                if not info or info["redirect_uri"] != form.get("redirect_uri") \
                        or s256(form.get("code_verifier", "")) != info["challenge"]:
                    return self.reply(400, {"error": "invalid_grant", "error_description": "code doesn't exist or has expired"})
                access, refresh = new_token(info["account"])
                return self.reply(200, {"access_token": access, "token_type": "bearer", "expires_in": 14400,
                                        "refresh_token": refresh, "scope": "files.content.write files.content.read",
                                        "uid": "12345", "account_id": "dbid:" + info["account"]})
            if grant == "refresh_token" and form.get("refresh_token") in REFRESH:
                CONTROL["expire"] = False
                access = "sl." + secrets.token_urlsafe(24)
                TOKENS[access] = REFRESH[form["refresh_token"]]
                ISSUED.append(access)
                return self.reply(200, {"access_token": access, "token_type": "bearer", "expires_in": 14400})
        self.reply(400, {"error": "invalid_grant", "error_description": "refresh token is invalid or revoked"})

    def commit(self, account, commit, data):
        path = commit["path"]
        with LOCK:
            files = FILES.setdefault(account, {})
            if path.lower() in files and commit.get("mode", "add") == "add":
                return self.api_error(409, "path/conflict/file/..", "path")
            meta = {".tag": "file", "name": path.rsplit("/", 1)[1], "path_lower": path.lower(),
                    "path_display": path, "id": "id:" + secrets.token_urlsafe(8),
                    "client_modified": "2027-01-03T00:00:00Z", "server_modified": "2027-01-03T00:00:00Z",
                    "rev": secrets.token_hex(5), "size": len(data),
                    "content_hash": hashlib.sha256(data).hexdigest()}
            files[path.lower()] = meta
        self.reply(200, meta)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
server.serve_forever()
