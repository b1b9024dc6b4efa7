#!/usr/bin/env python3
"""A stand-in for the jam site: the sign-in page, the token endpoint and the
page the browser lands on, on 127.0.0.1, over HTTPS when given a certificate.

The token endpoint checks the form and the PKCE verifier against the
challenge the sign-in page saw, then answers as the reply script says:
  ok        200 with a token object
  json400   400 with a JSON error
  html500   500 with an HTML page
  notjson   200 with a body that is not JSON
  missing   200 with an object without access_token
  slow      like ok after a delay
  trickle   like ok, its body sent in two parts a second apart
  drop      closes the connection without an answer
One entry of the script per token request; the last entry repeats.
A token request whose User-Agent is not --user-agent (when given) is
answered 400. Refresh tokens rotate: each refresh spends the one it used,
so only the newest is accepted.

The leaderboard routes (POST /api/v4/leaderboards/<id>/scores, GET
.../<id>/me and .../<id>) check the bearer token against the access tokens
the site issued, the Game-Token header against --game-token and, for a
score, the form's value; then answer as their own script (--scores) says:
  ok        201 (a score) or 200 (a query) with JSON
  unauth    401 with a JSON error
  html500   500 with an HTML page
  notjson   200 with a body that is not JSON
  slow      like ok after a delay
  hang      no answer for a minute
Every request is appended, one JSON line each, to the request log.
"""
import argparse
import base64
import hashlib
import http.server
import json
import secrets
import ssl
import threading
import time
import urllib.parse


class Site:
    def __init__(self, args):
        self.args = args
        self.script = args.replies.split(",") if args.replies else ["ok"]
        self.token_requests = 0
        self.codes = {}  # code -> (client_id, redirect_uri, challenge)
        self.lock = threading.Lock()
        self.issued = 0
        self.access_tokens = set()
        self.refresh_tokens = set()
        self.score_script = args.scores.split(",") if args.scores else ["ok"]
        self.score_requests = 0
        self.scores = {}  # board -> [(token, value)]

    def log(self, entry):
        with self.lock, open(self.args.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def make_handler(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, content_type="application/json", location=None, pause=0):
            data = body.encode()
            self.send_response(status)
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            if pause:
                # Half the body now, the rest later: the client sees a
                # transfer still under way in between.
                half = len(data) // 2
                self.wfile.write(data[:half])
                self.wfile.flush()
                time.sleep(pause)
                data = data[half:]
            self.wfile.write(data)

        def leaderboard(self, board, suffix, form):
            """One leaderboard request, already logged."""
            auth = self.headers.get("Authorization", "")
            token = auth[len("Bearer "):] if auth.startswith("Bearer ") else None
            with site.lock:
                step = site.score_script[min(site.score_requests, len(site.score_script) - 1)]
                site.score_requests += 1
            if token not in site.access_tokens or self.headers.get("Game-Token") != site.args.game_token:
                self.answer(401, '{"error":"unauthorized"}')
                return
            if suffix == "/scores":
                if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
                    self.answer(415, '{"error":"form expected"}')
                    return
                try:
                    value = float(form.get("value", ""))
                except ValueError:
                    self.answer(422, '{"error":"value"}')
                    return
            if step == "slow":
                time.sleep(1.0)
                step = "ok"
            if step == "hang":
                time.sleep(60)
                self.close_connection = True
                return
            if step == "unauth":
                self.answer(401, '{"error":"unauthorized"}')
            elif step == "html500":
                self.answer(500, "<html><body>Internal error</body></html>", "text/html")
            elif step == "notjson":
                self.answer(200, "thanks", "text/plain")
            elif suffix == "/scores":
                with site.lock:
                    entries = site.scores.setdefault(board, [])
                    entries.append((token, value))
                    n = len(entries)
                self.answer(201, json.dumps({"id": n, "leaderboard": board, "value": value}))
            else:
                with site.lock:
                    entries = [v for t, v in site.scores.get(board, []) if suffix == "" or t == token]
                self.answer(200, json.dumps({"leaderboard": board, "scores": entries}))

        def board_route(self, path):
            """(board, suffix) of a leaderboard path, or None."""
            prefix = "/api/v4/leaderboards/"
            if not path.startswith(prefix):
                return None
            rest = path[len(prefix):]
            segment, _, tail = rest.partition("/")
            suffix = "/" + tail if tail else ""
            if not segment or suffix not in ("", "/me", "/scores"):
                return None
            return urllib.parse.unquote(segment), suffix

        def headers_seen(self):
            auth = self.headers.get("Authorization", "")
            return {"user_agent": self.headers.get("User-Agent"),
                    "bearer_issued": auth.startswith("Bearer ") and auth[7:] in site.access_tokens,
                    "content_type": self.headers.get("Content-Type"), "accept": self.headers.get("Accept"),
                    "game_token_ok": self.headers.get("Game-Token") == site.args.game_token}

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
            route = self.board_route(url.path)
            if route and route[1] != "/scores":
                entry = {"method": "GET", "path": url.path, "board": route[0]}
                entry.update(self.headers_seen())
                site.log(entry)
                self.leaderboard(route[0], route[1], {})
                return
            site.log({"method": "GET", "path": url.path, "query": query})
            if url.path == "/oauth/authorize":
                if query.get("client_id") != site.args.client_id or query.get("code_challenge_method") != "S256":
                    self.answer(400, '{"error":"invalid_request"}')
                    return
                code = secrets.token_urlsafe(24)
                site.codes[code] = (query.get("client_id"), query.get("redirect_uri"), query.get("code_challenge"))
                target = query.get("redirect_uri", "") + "?" + urllib.parse.urlencode(
                    {"code": code, "state": query.get("state", "")})
                self.answer(302, "", "text/plain", location=target)
            elif url.path == "/oauth/authorized":
                self.answer(200, "<p>Signed in</p>", "text/html")
            else:
                self.answer(404, '{"error":"not_found"}')

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            raw = self.rfile.read(length).decode()
            form = dict(urllib.parse.parse_qsl(raw, keep_blank_values=True))
            route = self.board_route(self.path)
            if route and route[1] == "/scores":
                entry = {"method": "POST", "path": self.path, "board": route[0], "body": raw, "form": form}
                entry.update(self.headers_seen())
                site.log(entry)
                self.leaderboard(route[0], route[1], form)
                return
            site.log({"method": "POST", "path": self.path, "body": raw, "form": form,
                      "user_agent": self.headers.get("User-Agent"),
                      "content_type": self.headers.get("Content-Type"), "accept": self.headers.get("Accept")})
            if self.path != "/oauth/token":
                self.answer(404, '{"error":"not_found"}')
                return
            with site.lock:
                step = site.script[min(site.token_requests, len(site.script) - 1)]
                site.token_requests += 1
            if site.args.user_agent is not None and self.headers.get("User-Agent") != site.args.user_agent:
                self.answer(400, '{"error":"user_agent"}')
                return
            if form.get("client_id") != site.args.client_id or form.get("client_secret") != site.args.client_secret:
                self.answer(401, '{"error":"invalid_client"}')
                return
            grant = form.get("grant_type")
            if grant == "authorization_code":
                issued = site.codes.pop(form.get("code", ""), None)
                verifier = form.get("code_verifier", "")
                challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                if not issued or issued[1] != form.get("redirect_uri") or issued[2] != challenge:
                    self.answer(400, '{"error":"invalid_grant"}')
                    return
            elif grant != "refresh_token":
                self.answer(400, '{"error":"unsupported_grant_type"}')
                return
            else:
                with site.lock:
                    spent = form.get("refresh_token", "")
                    valid = spent in site.refresh_tokens
                    site.refresh_tokens.discard(spent)
                if not valid:
                    self.answer(400, '{"error":"invalid_grant"}')
                    return
            pause = 0
            if step == "slow":
                time.sleep(1.0)
                step = "ok"
            if step == "trickle":
                pause = 1.0
                step = "ok"
            if step == "drop":
                self.close_connection = True
                self.connection.shutdown(2)
                return
            if step == "json400":
                self.answer(400, '{"error":"invalid_grant"}')
            elif step == "html500":
                self.answer(500, "<html><body>Internal error</body></html>", "text/html")
            elif step == "notjson":
                self.answer(200, "this is not json", "text/plain")
            elif step == "missing":
                self.answer(200, '{"token_type":"Bearer","expires_in":3600}')
            else:
                with site.lock:
                    site.issued += 1
                    n = site.issued
                    access = "access-%d-%s" % (n, secrets.token_hex(8))
                    site.access_tokens.add(access)
                    refresh = "refresh-%d-%s" % (n, secrets.token_hex(8))
                    site.refresh_tokens.add(refresh)
                reply = {"access_token": access, "token_type": "Bearer", "expires_in": site.args.expires_in,
                         "refresh_token": refresh}
                # --expires-in-json: the member as this JSON text, or left out.
                if site.args.expires_in_json == "absent":
                    del reply["expires_in"]
                elif site.args.expires_in_json is not None:
                    reply["expires_in"] = json.loads(site.args.expires_in_json)
                self.answer(200, json.dumps(reply), pause=pause)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--client-id", required=True)
    parser.add_argument("--client-secret", required=True)
    parser.add_argument("--replies", default="ok")
    parser.add_argument("--expires-in", type=int, default=3600)
    parser.add_argument("--expires-in-json")
    parser.add_argument("--game-token", default="")
    parser.add_argument("--user-agent")
    parser.add_argument("--scores", default="ok")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(Site(args)))
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
