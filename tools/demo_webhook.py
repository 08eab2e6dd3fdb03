#!/usr/bin/python3
"""The demo's alert channel: a webhook on 127.0.0.1 that Apprise's json:// posts reach. Prints
"listening on 127.0.0.1:PORT" first, then each alert's title and message as it arrives, and
appends them to the file named as its one argument. Runs until killed."""

import http.server
import json
import sys

MAX_BODY = 65536


class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = min(int(self.headers.get("Content-Length") or 0), MAX_BODY)
        try:
            posted = json.loads(self.rfile.read(length).decode("utf-8"))
            text = "%s\n%s\n" % (posted.get("title", ""), posted.get("message", ""))
        except (ValueError, AttributeError):
            text = "(not an alert)\n"
        with open(sys.argv[1], "a", encoding="utf-8") as out:
            out.write(text + "\n")
        print("alert received:\n" + text, flush=True)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hook)
print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
