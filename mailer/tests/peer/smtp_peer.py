#!/usr/bin/python3
"""SMTP peer for the mailer's tests, on 127.0.0.1 at a free port.

Prints "PORT <n>" once it listens, then serves until killed or --lifetime seconds pass.
Modes:
  smtp    a real SMTP server (aiosmtpd) with AUTH LOGIN over plain text; every message it accepts
          is stored as <store>/msg_<n>.eml with <store>/msg_<n>.env (envelope and login)
  silent  accepts connections and never says anything
  close   accepts connections and closes them at once
--fail STEP:CODE makes the smtp mode answer STEP (EHLO, AUTH, MAIL, RCPT, DATA, END, QUIT) with
CODE instead; END is the answer to the message itself.
"""
import argparse
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", default="smtp", choices=["smtp", "silent", "close"])
    p.add_argument("--store", default=".")
    p.add_argument("--user", default="kxerror")
    p.add_argument("--password", default="260417")
    p.add_argument("--fail", action="append", default=[])
    p.add_argument("--lifetime", type=float, default=120.0)
    return p.parse_args()


ARGS = parse_args()
FAIL = {}
for item in ARGS.fail:
    step, code = item.split(":", 1)
    FAIL[step.upper()] = code
COUNT = [0]
LOGINS = {}


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == ARGS.user
          and auth_data.password.decode() == ARGS.password)
    if ok:
        LOGINS[id(session)] = auth_data.login.decode()
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_DATA(self, server, session, envelope):
        if "END" in FAIL:
            return FAIL["END"] + " refused by test"
        COUNT[0] += 1
        base = os.path.join(ARGS.store, "msg_%d" % COUNT[0])
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("mail_from=%s\n" % envelope.mail_from)
            f.write("rcpt=%s\n" % ",".join(envelope.rcpt_tos))
            f.write("login=%s\n" % LOGINS.get(id(session), ""))
            f.write("helo=%s\n" % (session.host_name or ""))
        os.rename(base + ".eml.part", base + ".eml")
        return "250 OK stored"


class FaultySMTP(SMTP):
    async def _fail(self, step):
        if step in FAIL:
            await self.push(FAIL[step] + " refused by test")
            return True
        return False

    async def smtp_EHLO(self, arg):
        if not await self._fail("EHLO"):
            await super().smtp_EHLO(arg)

    async def smtp_AUTH(self, arg):
        if not await self._fail("AUTH"):
            await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        if not await self._fail("MAIL"):
            await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        if not await self._fail("RCPT"):
            await super().smtp_RCPT(arg)

    async def smtp_DATA(self, arg):
        if not await self._fail("DATA"):
            await super().smtp_DATA(arg)

    async def smtp_QUIT(self, arg):
        if not await self._fail("QUIT"):
            await super().smtp_QUIT(arg)


async def silent(reader, writer):
    await asyncio.sleep(ARGS.lifetime)


async def close(reader, writer):
    writer.close()


async def main():
    loop = asyncio.get_running_loop()
    if ARGS.mode == "smtp":
        def factory():
            return FaultySMTP(Handler(), hostname="peer.test", auth_require_tls=False,
                              authenticator=authenticator, auth_exclude_mechanism=["PLAIN"])
        server = await loop.create_server(factory, "127.0.0.1", 0)
    else:
        server = await asyncio.start_server(silent if ARGS.mode == "silent" else close, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.sleep(ARGS.lifetime)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.exit(0)
