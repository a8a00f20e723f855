#!/usr/bin/python3
"""Checks the DKIM signatures of messages with dkimpy, as a receiving server would.

  verify_dkim.py NAMESERVER FILE...
Prints a JSON list with one object per file: "signatures", a list in the order the
signature fields stand in the message, each with "ok" (dkimpy's verdict), "d", "s", "a",
"c" and "h" (the signed field names as the signature lists them, lower case). The public
keys are looked up at NAMESERVER (port 53) and nowhere else, so what the test's DNS server
publishes is what the signatures are checked against.
"""

import json
import sys

import dkim
import dkim.util
import dns.resolver


def main():
    nameserver = sys.argv[1]
    resolver = dns.resolver.Resolver(configure=False)
    resolver.nameservers = [nameserver]
    resolver.lifetime = 5

    def dnsfunc(name, timeout=5):
        if isinstance(name, bytes):
            name = name.decode("ascii")
        try:
            answer = resolver.resolve(name.rstrip("."), "TXT")
        except Exception:
            return b""
        return b"".join(b"".join(record.strings) for record in answer)

    results = []
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            message = f.read()
        checker = dkim.DKIM(message)
        values = [value for name, value in checker.headers if name.lower() == b"dkim-signature"]
        signatures = []
        for index, value in enumerate(values):
            tags = dkim.util.parse_tag_value(b"".join(value.split()))
            try:
                ok = dkim.DKIM(message).verify(idx=index, dnsfunc=dnsfunc)
            except Exception:
                ok = False
            signatures.append({
                "ok": bool(ok),
                "d": tags.get(b"d", b"").decode(),
                "s": tags.get(b"s", b"").decode(),
                "a": tags.get(b"a", b"").decode(),
                "c": tags.get(b"c", b"").decode(),
                "h": [h.strip().lower() for h in tags.get(b"h", b"").decode().split(":") if h.strip()],
            })
        results.append({"signatures": signatures})
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
