#!/usr/bin/python3
"""SMTP test servers on loopback, for the tests of the mail clients and of sending.

Run with /usr/bin/python3 (Debian's python3-aiosmtpd belongs to it).

  smtp_server.py certs DIR
      Makes a test CA with openssl and two server certificates signed by it:
        DIR/ca.pem                          the CA to trust (YORUKANA_EXTRA_CA_FILE)
        DIR/server.pem, DIR/server-key.pem  for localhost and 127.0.0.1
        DIR/other.pem,  DIR/other-key.pem   for other.invalid only (a name mismatch)

  smtp_server.py serve --dir OUT [options]
      Listens on 127.0.0.1 on a free port and prints "READY <port>" on one line of
      standard output once it accepts connections. Runs until killed.
      Every accepted message is written to OUT as NNNN.eml (the bytes as received after
      DATA, line ends as sent) and NNNN.json ({"mail_from": ..., "rcpt_tos": [...]}).
      OUT/commands.log gets one line per command verb the server received (EHLO, MAIL,
      RCPT, DATA, RSET, AUTH, STARTTLS, QUIT, ...), in order, across connections.
    Options:
      --tls none|starttls|implicit   (default none) with --cert and --key
      --cert FILE --key FILE         the server certificate for TLS
      --auth USER:PASSWORD           offer AUTH LOGIN and PLAIN (after STARTTLS when
                                     --tls starttls) and require a login for MAIL
      --refuse ADDRESS               answer RCPT TO for ADDRESS with 550 (repeatable)
      --pipelining                   advertise PIPELINING in the EHLO reply
      --no-ehlo                      refuse EHLO with 502, so clients fall back to HELO
      --drop-after-data              close the connection when the message has arrived,
                                     without a reply
      --drop-after N                 close the connection without a reply when the Nth
                                     message (counted across connections) has arrived; once
      --refuse-after-drop            with --drop-after: stop listening when it dropped, so
                                     new connections are refused
      --silent-after N               once N messages were answered, answer nothing more,
                                     not even the greeting of a new connection
      --defer ADDRESS                answer RCPT TO for ADDRESS with 451 (repeatable)
      --defer-data-at K              answer the Kth message (across connections) with 451
                                     after its final dot; it is not kept
      --cost-ms MS                   take MS milliseconds over each message, as a loaded
                                     server does
      --fault SENDER,STEP,CODE[,linger]
                                     once, in the first transaction from SENDER that reaches
                                     STEP (mail: its MAIL FROM; rcpt: its second RCPT TO;
                                     data: its DATA command; dot: the end of its message),
                                     answer CODE instead (repeatable, one rule per sender and
                                     step). A 421 then closes the connection once the reply is
                                     out; with "linger" the server reads on as if nothing
                                     happened and drops the connection without a reply when
                                     the message has arrived, as one that closes only at the
                                     next chance
      --silent                       accept connections and never send a byte
      --greeting TEXT                with --silent: send TEXT (Python escapes such as
                                     \\r\\n allowed) once on connect, then stay silent;
                                     "LONG" sends 100000 letters without a line end

For a server that advertises PIPELINING on its own, tests use Postfix's smtp-sink.
"""

import argparse
import asyncio
import json
import logging
import os
import ssl
import warnings
import subprocess
import sys


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key = os.path.join(folder, "ca-key.pem")
    ca = os.path.join(folder, "ca.pem")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=yorukana test CA")
    for name, san in (("server", "DNS:localhost,IP:127.0.0.1"), ("other", "DNS:other.invalid")):
        key = os.path.join(folder, name + "-key.pem")
        csr = os.path.join(folder, name + ".csr")
        cert = os.path.join(folder, name + ".pem")
        ext = os.path.join(folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
            "-subj", "/CN=" + san.split(",")[0].split(":")[1])
        run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        os.makedirs(folder, exist_ok=True)

    def command(self, verb):
        with open(os.path.join(self.folder, "commands.log"), "a") as f:
            f.write(verb + "\n")

    def message(self, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        # Written under a temporary name and renamed, so a reader never sees half a file.
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or b"")
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        os.rename(base + ".eml.part", base + ".eml")


def serve(args):
    # A login without TLS is what some of the tests are about; no warning for it.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    recorder = Recorder(args.dir)
    refused = set(a.lower() for a in args.refuse)
    deferred = set(a.lower() for a in args.defer)
    state = {"messages": 0, "data": 0, "dropped": False, "silent": False, "listener": None}
    faults = {}
    for rule in args.fault:
        parts = rule.split(",")
        faults[(parts[0].lower(), parts[1])] = {"code": int(parts[2]), "linger": parts[3:] == ["linger"], "fired": False}
    texts = {4: "4.3.0 Try again later", 5: "5.7.1 Refused by policy"}

    def fault(server, session, sender, step):
        """The reply a fault rule gives at this step, or None."""
        rule = faults.get(((sender or "").lower(), step))
        if not rule or rule["fired"]:
            return None
        rule["fired"] = True
        code = rule["code"]
        if code == 421:
            if rule["linger"]:
                session.dying = True
            else:
                asyncio.get_running_loop().call_soon(server.transport.close)
            return "421 4.3.2 Service shutting down, closing transmission channel"
        return "%d %s" % (code, texts.get(code // 100, "Failed"))
    ssl_context = None
    if args.tls != "none":
        ssl_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ssl_context.load_cert_chain(args.cert, args.key)

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            if args.no_ehlo:
                return ["502 5.5.1 EHLO not implemented"]
            session.host_name = hostname
            if args.pipelining:
                responses.insert(-1, "250-PIPELINING")
            return responses

        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            if state["silent"]:
                await asyncio.Event().wait()
            reply = fault(server, session, address, "mail")
            if reply:
                return reply
            envelope.rcpt_count = 0
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            envelope.rcpt_count = getattr(envelope, "rcpt_count", 0) + 1
            if envelope.rcpt_count == 2:
                reply = fault(server, session, envelope.mail_from, "rcpt")
                if reply:
                    return reply
            if address.lower() in refused:
                return "550 5.1.1 <%s>: Recipient address rejected" % address
            if address.lower() in deferred:
                return "451 4.2.0 <%s>: Recipient deferred, try again later" % address
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if getattr(session, "dying", False):
                server.transport.abort()
                return "421 closing"
            reply = fault(server, session, envelope.mail_from, "dot")
            if reply:
                return reply
            if args.cost_ms:
                await asyncio.sleep(args.cost_ms / 1000.0)
            state["data"] += 1
            if state["data"] == args.defer_data_at:
                return "451 4.3.0 Message deferred, try again later"
            recorder.message(envelope)
            state["messages"] += 1
            if args.drop_after_data:
                server.transport.abort()
                return "421 closing"
            if state["messages"] == args.drop_after and not state["dropped"]:
                state["dropped"] = True
                if args.refuse_after_drop:
                    state["listener"].close()
                server.transport.abort()
                return "421 closing"
            if args.silent_after and state["messages"] >= args.silent_after:
                state["silent"] = True
            return "250 OK queued"

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user, password = args.auth.split(":", 1)
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        return AuthResult(success=ok, handled=False)

    class CommandLog(logging.Handler):
        """aiosmtpd logs every command line it reads as (peer, line); keep the verbs."""
        def emit(self, record):
            if record.msg == "%r >> %r" and len(record.args) == 2:
                line = record.args[1]
                verb = line.split(b" ", 1)[0].split(b":", 1)[0].decode("ascii", "replace").upper()
                recorder.command(verb)

    mail_log = logging.getLogger("mail.log")
    mail_log.setLevel(logging.INFO)
    mail_log.propagate = False
    mail_log.addHandler(CommandLog())

    class Mute(asyncio.Protocol):
        """A connection made once the server went silent: it hears and never answers."""

    class FaultySMTP(SMTP):
        """aiosmtpd's server, with a fault rule's reply to the DATA command itself."""
        async def smtp_DATA(self, arg):
            if self.envelope.rcpt_tos:
                reply = fault(self, self.session, self.envelope.mail_from, "data")
                if reply:
                    await self.push(reply)
                    return
            await super().smtp_DATA(arg)

    def factory():
        if state["silent"]:
            return Mute()
        return FaultySMTP(
            Handler(),
            hostname="yorukana-test",
            tls_context=ssl_context if args.tls == "starttls" else None,
            require_starttls=False,
            authenticator=authenticator if args.auth else None,
            auth_required=bool(args.auth),
            auth_require_tls=args.tls == "starttls",
            decode_data=False,
        )

    async def silent_client(reader, writer):
        if args.greeting == "LONG":
            writer.write(b"A" * 100000)
        elif args.greeting:
            writer.write(args.greeting.encode("ascii").decode("unicode_escape").encode("latin-1"))
        try:
            while await reader.read(4096):
                pass
        finally:
            writer.close()

    async def main():
        loop = asyncio.get_running_loop()
        if args.silent:
            server = await asyncio.start_server(silent_client, "127.0.0.1", 0)
        else:
            server = await loop.create_server(
                factory, "127.0.0.1", 0, ssl=ssl_context if args.tls == "implicit" else None)
        state["listener"] = server
        port = server.sockets[0].getsockname()[1]
        print("READY %d" % port, flush=True)
        await asyncio.Event().wait()

    asyncio.run(main())


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    c = sub.add_parser("certs")
    c.add_argument("dir")
    s = sub.add_parser("serve")
    s.add_argument("--dir", required=True)
    s.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--auth")
    s.add_argument("--refuse", action="append", default=[])
    s.add_argument("--pipelining", action="store_true")
    s.add_argument("--no-ehlo", action="store_true")
    s.add_argument("--drop-after-data", action="store_true")
    s.add_argument("--drop-after", type=int, default=0)
    s.add_argument("--refuse-after-drop", action="store_true")
    s.add_argument("--silent-after", type=int, default=0)
    s.add_argument("--defer", action="append", default=[])
    s.add_argument("--defer-data-at", type=int, default=0)
    s.add_argument("--cost-ms", type=int, default=0)
    s.add_argument("--fault", action="append", default=[])
    s.add_argument("--silent", action="store_true")
    s.add_argument("--greeting")
    args = parser.parse_args()
    if args.mode == "certs":
        make_certs(args.dir)
    else:
        serve(args)


if __name__ == "__main__":
    main()
