#!/usr/bin/python3
"""Reads a message as a mail reader does, with Python's email package.

  read_mail.py [--cp932-rows] FILE...
Prints one JSON object per file (a JSON list of them when more than one file is given):
"from" and "to" as lists of [display name, address] the way the header parser splits
them, "subject" and "body" decoded, "headers" the field names in order, and the raw values
of "date", "message_id", "mime_version", "content_type", "charset" and
"transfer_encoding". "to_groups" lists the To field's groups as [display name, number of
members] (an address outside a group has none); "list_id" is List-Id decoded,
"list_unsubscribe" the URIs of List-Unsubscribe in order and "list_unsubscribe_post" its
companion field, each null when absent. "defects" lists what the parser objected to. "high_bytes" counts the
bytes of 0x80 or above in the file as it is.

A multipart message also has "parts": for each part in order its "content_type", "charset",
"transfer_encoding" and decoded "body"; "body" is then its text/plain part and "html" its
text/html part (the one a reader showing HTML picks), "charset" and "transfer_encoding" the
text part's.

With --cp932-rows ISO-2022-JP is read as mail readers on Japanese systems read it: every
JIS code through the CP932 table of rows 1-94 (NEC row 13 and rows 89-92 included, which
Python's strict iso2022_jp codec refuses), by the reader of mail_decode.py, which also
refuses any byte of 0x80 or above and any code outside 0x21-0x7E. The email package still
parses the message; only the codec behind the charset name changes.
"""

import codecs
import email
import email.header
import email.policy
import email.utils
import json
import re
import sys

import mail_decode

CP932_ROWS = "x-cp932-rows"


def decode_cp932_rows(data, errors="strict"):
    data = bytes(data)
    return mail_decode.read_cp932_rows(data, True), len(data)


def find_codec(name):
    if name.replace("-", "_") == CP932_ROWS.replace("-", "_"):
        return codecs.CodecInfo(name=CP932_ROWS, encode=None, decode=decode_cp932_rows)
    return None


ISO_2022_JP = re.compile(rb"iso-2022-jp", re.IGNORECASE)
ONE_MAILBOX = re.compile(r"^\s*(.*?)\s*<[^<>]*>\s*$", re.DOTALL)
EMPTY_GROUP = re.compile(r"^\s*(.*?)\s*:\s*;\s*$", re.DOTALL)
ENCODED_WORDS = re.compile(r"^(=\?[^?]+\?[BbQq]\?[^?]*\?=\s*)+$")


def display_names(raw_value, parsed):
    """The display names of an address field, as RFC 2047 reads them.

    The email package's address parser keeps the folding white space between two encoded
    words of a display name, which RFC 2047 (6.2) says a reader drops; a long name, folded
    into several words, would read back with spaces that were never written. A name made
    only of encoded words is therefore decoded here (a group's name too, in read); anything
    else is left to the parser.
    """
    match = ONE_MAILBOX.match(raw_value) if len(parsed) == 1 else None
    if match and ENCODED_WORDS.match(match.group(1)):
        name = "".join(part.decode(charset or "ascii") if isinstance(part, bytes) else part
                       for part, charset in email.header.decode_header(match.group(1)))
        return [[name, parsed[0][1]]]
    return parsed


def read(path, cp932_rows):
    with open(path, "rb") as f:
        raw = f.read()
    if cp932_rows:
        # The charset of the body and of every encoded word.
        raw = ISO_2022_JP.sub(CP932_ROWS.encode("ascii"), raw)
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    unparsed = email.message_from_bytes(raw, policy=email.policy.compat32)
    result = {"headers": list(msg.keys()), "defects": [type(d).__name__ for d in msg.defects]}
    for field in ("from", "to"):
        header = msg[field]
        result[field] = [] if header is None else display_names(
            re.sub(r"\r?\n[ \t]", " ", unparsed[field]),
            [[a.display_name, a.addr_spec] for a in header.addresses])
        if header is not None:
            result["defects"] += [type(d).__name__ for d in header.defects]
    to = msg["to"]
    result["to_groups"] = [] if to is None else [[g.display_name, len(g.addresses)] for g in to.groups
                                                 if g.display_name is not None]
    if to is not None and len(result["to_groups"]) == 1:
        # A group's name of encoded words alone, decoded as display_names decodes a mailbox's.
        match = EMPTY_GROUP.match(re.sub(r"\r?\n[ \t]", " ", unparsed["to"]))
        if match and ENCODED_WORDS.match(match.group(1)):
            result["to_groups"][0][0] = "".join(
                part.decode(charset or "ascii") if isinstance(part, bytes) else part
                for part, charset in email.header.decode_header(match.group(1)))
    result["list_id"] = None
    if msg["list-id"] is not None:
        # Decoded, its display name unquoted as an address field's would be.
        match = ONE_MAILBOX.match(str(msg["list-id"]))
        name = email.utils.unquote(match.group(1)) if match else ""
        result["list_id"] = f"{name} <{re.search(r'<([^<>]*)>', str(msg['list-id'])).group(1)}>"
    unsubscribe = unparsed["list-unsubscribe"]
    result["list_unsubscribe"] = unsubscribe and re.findall(r"<([^<>]*)>", unsubscribe)
    result["list_unsubscribe_post"] = msg["list-unsubscribe-post"] and str(msg["list-unsubscribe-post"])
    result["subject"] = str(msg["subject"]) if msg["subject"] is not None else None
    if msg["subject"] is not None:
        result["defects"] += [type(d).__name__ for d in msg["subject"].defects]
    result["date"] = msg["date"] and str(msg["date"])
    result["message_id"] = msg["message-id"] and str(msg["message-id"])
    result["mime_version"] = msg["mime-version"] and str(msg["mime-version"])
    result["content_type"] = msg.get_content_type()

    def charset_of(part):
        charset = part.get_content_charset()
        return "iso-2022-jp" if charset == CP932_ROWS else charset

    text = msg
    if msg.is_multipart():
        result["parts"] = [{"content_type": part.get_content_type(), "charset": charset_of(part),
                            "transfer_encoding": part["content-transfer-encoding"]
                            and str(part["content-transfer-encoding"]),
                            "body": part.get_content()} for part in msg.iter_parts()]
        for part in msg.walk():
            result["defects"] += [type(d).__name__ for d in part.defects]
        html = msg.get_body(preferencelist=("html",))
        result["html"] = html.get_content() if html is not None else None
        text = msg.get_body(preferencelist=("plain",))
    result["charset"] = charset_of(text) if text is not None else None
    result["transfer_encoding"] = text is not None and text["content-transfer-encoding"] and str(
        text["content-transfer-encoding"])
    result["body"] = text.get_content() if text is not None else None
    result["high_bytes"] = sum(1 for b in raw if b >= 0x80)
    return result


def main():
    args = sys.argv[1:]
    cp932_rows = "--cp932-rows" in args
    paths = [a for a in args if a != "--cp932-rows"]
    if cp932_rows:
        codecs.register(find_codec)
    results = [read(path, cp932_rows) for path in paths]
    json.dump(results[0] if len(results) == 1 else results, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
