#!/usr/bin/env python3
"""A stand-in for the user's browser: opened on the sign-in page, it follows
the site's redirect to the game's loopback listener and records what the
listener answers. Modes change how it talks to the listener:
  normal, preconnect (an idle connection first), split (the request in two
  pieces), favicon (a request for /favicon.ico first), wrongstate,
  statefirst (state before code), noamp (no "&" in the query),
  denied (error=access_denied instead of a code),
  idlers (ten silent connections and a 100 KB request line take every slot
  first; the request is retried until the listener answers it)
"""
import json
import socket
import ssl
import sys
import time
import urllib.parse
import urllib.request


def listener_request(target, log, mode):
    url = urllib.parse.urlsplit(target)
    query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
    code, state = query.get("code", ""), query.get("state", "")
    if mode == "wrongstate":
        path = "/?code=%s&state=%s" % (code, "x" * 64)
    elif mode == "statefirst":
        path = "/?state=%s&code=%s" % (state, code)
    elif mode == "noamp":
        path = "/?code=%s" % code
    elif mode == "denied":
        path = "/?error=access_denied&state=%s" % state
    else:
        path = "/?code=%s&state=%s" % (code, state)
    request = ("GET %s HTTP/1.1\r\nHost: localhost:8888\r\nUser-Agent: fake-browser\r\n\r\n" % path).encode()
    answers = []
    idle = None
    if mode == "preconnect":
        idle = socket.create_connection(("127.0.0.1", 8888), timeout=10)
    if mode == "favicon":
        answers.append(exchange(b"GET /favicon.ico HTTP/1.1\r\nHost: localhost:8888\r\n\r\n", False))
    idlers = []
    if mode == "idlers":
        huge = socket.create_connection(("127.0.0.1", 8888), timeout=10)
        huge.sendall(b"GET /?" + b"a" * 100000)
        idlers = [socket.create_connection(("127.0.0.1", 8888), timeout=10) for _ in range(10)]
        answers.append(huge.recv(4096).decode("latin-1"))
        huge.close()
        deadline = time.time() + 40
        while time.time() < deadline:
            answer = exchange(request, False)
            if answer.startswith("HTTP/"):
                break
            time.sleep(0.5)
        answers.append(answer)
    else:
        answers.append(exchange(request, mode == "split"))
    for s in idlers:
        s.close()
    if idle:
        idle.close()
    with open(log, "a", encoding="utf-8") as f:
        f.write(json.dumps({"sent": request.decode(), "answers": answers}) + "\n")


def exchange(request, split):
    s = socket.create_connection(("127.0.0.1", 8888), timeout=10)
    if split:
        s.sendall(request[:7])
        time.sleep(0.2)
        s.sendall(request[7:])
    else:
        s.sendall(request)
    # Like a browser, it reads the answer's head (no body follows) and
    # closes first.
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    s.close()
    return data.decode("latin-1")


def main():
    start, log, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    cafile = sys.argv[4] if len(sys.argv) > 4 else None
    context = ssl.create_default_context(cafile=cafile) if cafile else None

    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args, **kwargs):
            return None

    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=context))
    try:
        opener.open(start, timeout=10)
        target = None
    except urllib.error.HTTPError as e:
        target = e.headers.get("Location") if e.code in (301, 302, 303, 307) else None
    if not target:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"error": "no redirect from the sign-in page"}) + "\n")
        return
    listener_request(target, log, mode)


if __name__ == "__main__":
    main()
