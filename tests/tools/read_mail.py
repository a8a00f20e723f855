#!/usr/bin/python3
"""Reads a message as a mail reader does, with Python's email package.

  read_mail.py FILE
Prints one JSON object: "from" and "to" as lists of [display name, address] the way
the header parser splits them, "subject" and "body" decoded, "headers" the field names
in order, and the raw values of "date", "message_id", "mime_version", "content_type",
"charset" and "transfer_encoding". "defects" lists what the parser objected to.
"""

import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    result = {"headers": list(msg.keys()), "defects": [type(d).__name__ for d in msg.defects]}
    for field in ("from", "to"):
        header = msg[field]
        result[field] = [] if header is None else [[a.display_name, a.addr_spec] for a in header.addresses]
        if header is not None:
            result["defects"] += [type(d).__name__ for d in header.defects]
    result["subject"] = str(msg["subject"]) if msg["subject"] is not None else None
    result["date"] = msg["date"] and str(msg["date"])
    result["message_id"] = msg["message-id"] and str(msg["message-id"])
    result["mime_version"] = msg["mime-version"] and str(msg["mime-version"])
    result["content_type"] = msg.get_content_type()
    result["charset"] = msg.get_content_charset()
    result["transfer_encoding"] = msg["content-transfer-encoding"] and str(msg["content-transfer-encoding"])
    result["body"] = msg.get_content()
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
