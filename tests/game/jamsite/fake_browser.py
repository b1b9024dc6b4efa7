#!/usr/bin/env python3
"""A stand-in for the user's browser: opened on the sign-in page, it follows
the site's redirect to the game's loopback listener and records what the
listener answers. Modes change how it talks to the listener:
  normal, preconnect (an idle connection first), split (the request in two
  pieces), favicon (a request for /favicon.ico first), wrongstate,
  statefirst (state before code), noamp (no "&" in the query),
  denied (error=access_denied instead of a code),
  idlers (a 100 KB request line first, then ten silent connections take
  every slot; the request is retried until the listener answers it, and
  the log tells how often it was refused and how many idlers were closed)
The listener is reached where the site's redirect says, as a browser would.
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
    listener = ("127.0.0.1", url.port or 80)
    host = "%s:%d" % (url.hostname, listener[1])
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
    request = ("GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: fake-browser\r\n\r\n" % (path, host)).encode()
    answers = []
    idle = None
    if mode == "preconnect":
        idle = socket.create_connection(listener, timeout=10)
    if mode == "favicon":
        favicon = "GET /favicon.ico HTTP/1.1\r\nHost: %s\r\n\r\n" % host
        answers.append(exchange(listener, favicon.encode(), False))
    record = {}
    if mode == "idlers":
        # A 100 KB request line first: the listener must answer it at once.
        huge = socket.create_connection(listener, timeout=10)
        try:
            huge.sendall(b"GET /?" + b"a" * 100000)
        except OSError:
            pass
        answers.append(read_head(huge))
        huge.close()
        # The listener's next steps see it go and free its slot.
        time.sleep(1.0)
        # Then ten silent connections take every slot; the request is
        # refused until the listener closes them as idle.
        idlers = [socket.create_connection(listener, timeout=10) for _ in range(10)]
        time.sleep(0.5)
        refused = 0
        answer = ""
        deadline = time.time() + 40
        while time.time() < deadline:
            answer = exchange(listener, request, False)
            if answer.startswith("HTTP/"):
                break
            refused += 1
            time.sleep(0.5)
        answers.append(answer)
        closed = 0
        for s in idlers:
            s.settimeout(1)
            try:
                closed += 1 if s.recv(1) == b"" else 0
            except socket.timeout:
                pass
            except OSError:
                closed += 1
            s.close()
        record = {"refused": refused, "idlers_closed": closed}
    else:
        answers.append(exchange(listener, request, mode == "split"))
    if idle:
        idle.close()
    with open(log, "a", encoding="utf-8") as f:
        f.write(json.dumps(dict({"sent": request.decode(), "answers": answers}, **record)) + "\n")


def read_head(s):
    """Reads an answer's head (no body follows); a refused or reset
    connection gives what came before it."""
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data.decode("latin-1")


def exchange(listener, request, split):
    s = socket.create_connection(listener, timeout=10)
    try:
        if split:
            s.sendall(request[:7])
            time.sleep(0.2)
            s.sendall(request[7:])
        else:
            s.sendall(request)
    except OSError:
        pass
    # Like a browser, it reads the answer's head and closes first.
    answer = read_head(s)
    s.close()
    return answer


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
