#!/usr/bin/python3
"""The real SMTP server of the mail tests: Debian's aiosmtpd on 127.0.0.1, storing every message it takes.

Usage: smtpsink.py FOLDER PORTFILE
Listens on a free port of 127.0.0.1 and writes that port to PORTFILE once it listens. Each message is kept
exactly as received (after the data phase's dot transparency is undone) as FOLDER/<first receiver>.eml,
and its envelope as FOLDER/<first receiver>.env ("MAIL FROM:<...>" and one "RCPT TO:<...>" line each).
The .eml file appears whole (written aside, then renamed) before the server answers the end of the data.
"""
import asyncio
import os
import re
import sys

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, folder):
        self.folder = folder

    def _name(self, envelope):
        first = envelope.rcpt_tos[0] if envelope.rcpt_tos else "unknown"
        return re.sub(r"[^A-Za-z0-9@._+-]", "_", first)[:120]

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.folder, self._name(envelope))
        with open(base + ".env.tmp", "w", encoding="utf-8", newline="") as f:
            f.write("MAIL FROM:<%s>\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("RCPT TO:<%s>\n" % r)
        os.replace(base + ".env.tmp", base + ".env")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".eml.tmp", base + ".eml")
        return "250 2.0.0 Message stored"


async def main(folder, portfile):
    loop = asyncio.get_running_loop()
    # A fixed host name: the default would ask the resolver for ours.
    server = await loop.create_server(
        lambda: SMTP(Sink(folder), hostname="sink.orvex.example", decode_data=False, enable_SMTPUTF8=False),
        host="127.0.0.1", port=0)
    port = server.sockets[0].getsockname()[1]
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.replace(portfile + ".tmp", portfile)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: smtpsink.py FOLDER PORTFILE")
    os.makedirs(sys.argv[1], exist_ok=True)
    try:
        asyncio.run(main(sys.argv[1], sys.argv[2]))
    except KeyboardInterrupt:
        pass
