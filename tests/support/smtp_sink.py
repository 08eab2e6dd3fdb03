#!/usr/bin/python3
"""A mail server of a test's own on 127.0.0.1: prints "ready PORT", then writes every message it
receives to the file named as its one argument, decoded: "To: ...", "Subject: ...", the plain
text part, and a line "--end--". Runs until killed."""

import asyncio
import email
import email.policy
import sys

from aiosmtpd.smtp import SMTP


class Keep:
    def __init__(self, path):
        self.path = path

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(
            envelope.original_content or envelope.content, policy=email.policy.default)
        plain = message.get_body(preferencelist=("plain",))
        text = plain.get_content() if plain is not None else ""
        with open(self.path, "a", encoding="utf-8") as out:
            out.write("To: %s\nSubject: %s\n%s\n--end--\n" % (message["To"], message["Subject"], text))
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Keep(sys.argv[1]), hostname="127.0.0.1"), "127.0.0.1", 0)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
