#!/usr/bin/python3
"""Reads back what the mail encoder wrote, with Python's own codecs and header parser.

Standard input: a JSON list of cases, each {"kind", "original", "encoded"}, where
"encoded" is the Base64 of the bytes as they go on the wire and "kind" is one of
  iso2022  bytes of SjisToIso2022jp
  body     Base64 lines of a body
  header   a display name of EncodeHeaderText
  subject  a subject field body of EncodeSubject (folded)
Standard output: a JSON list of {"decoded", "expected", "error"} in the same order:
the text a reader gets, and the original as the reader should see it.
"""

import base64
import email.header
import json
import re
import sys
import unicodedata

# Python reads these JIS X 0208 codes as other code points than CP932 gives them.
JIS_TO_CP932 = str.maketrans({
    "\u301c": "\uff5e", "\u2016": "\u2225", "\u2212": "\uff0d",
    "\u00a2": "\uffe0", "\u00a3": "\uffe1", "\u00ac": "\uffe2",
})
# After ESC ( J (JIS X 0201 Roman) 0x5C is the yen sign and 0x7E the overline.
ROMAN_TO_ASCII = str.maketrans({"\u00a5": "\\", "\u203e": "~"})
SPACING_MARKS = str.maketrans({"\u3099": "\u309b", "\u309a": "\u309c"})
ENCODED_WORD = re.compile(r"=\?ISO-2022-JP\?B\?([A-Za-z0-9+/=]*)\?=")


def in_jis_x0208(text):
    try:
        text.encode("iso2022_jp")
        return True
    except UnicodeEncodeError:
        return False


def widen(text):
    """Half-width katakana made full-width; a sound mark joins its katakana where
    JIS X 0208 has the joined character, else it stands alone as ゛ or ゜."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if "\uff61" <= c <= "\uff9f":
            if i + 1 < len(text) and text[i + 1] in "\uff9e\uff9f":
                joined = unicodedata.normalize("NFKC", c + text[i + 1])
                if len(joined) == 1 and in_jis_x0208(joined):
                    out.append(joined)
                    i += 2
                    continue
            out.append(unicodedata.normalize("NFKC", c).translate(SPACING_MARKS))
        else:
            out.append(c)
        i += 1
    return "".join(out)


def as_sent(text):
    """A body's lines as they travel: CR LF after every line, the last one included."""
    text = re.sub(r"\r\n|\r|\n", "\r\n", text)
    if text and not text.endswith("\r\n"):
        text += "\r\n"
    return text


def read_header(text):
    """A header value as a reader shows it; every encoded word must also decode alone."""
    for word in ENCODED_WORD.finditer(text):
        base64.b64decode(word.group(1), validate=True).decode("iso2022_jp")
    parts = []
    for value, charset in email.header.decode_header(text):
        parts.append(value if isinstance(value, str) else value.decode(charset or "ascii"))
    return "".join(parts)


def decode(kind, original, encoded):
    if kind == "iso2022":
        decoded = encoded.decode("iso2022_jp").translate(ROMAN_TO_ASCII)
        return decoded, widen(original)
    if kind == "body":
        joined = b"".join(encoded.split(b"\r\n"))
        decoded = base64.b64decode(joined, validate=True).decode("iso2022_jp")
        return decoded.translate(ROMAN_TO_ASCII), widen(as_sent(original))
    if kind == "header":
        decoded = read_header(encoded.decode("ascii"))
        return decoded.translate(ROMAN_TO_ASCII), widen(original)
    if kind == "subject":
        # Unfolding removes each CR LF and keeps the white space after it.
        decoded = read_header(encoded.decode("ascii").replace("\r\n", ""))
        return decoded, widen(original.strip(" \t"))
    raise ValueError("unknown kind " + kind)


def main():
    results = []
    for case in json.loads(sys.stdin.buffer.read().decode("utf-8")):
        try:
            decoded, expected = decode(case["kind"], case["original"], base64.b64decode(case["encoded"]))
            results.append({"decoded": decoded.translate(JIS_TO_CP932), "expected": expected, "error": None})
        except Exception as error:  # reported per case, so one bad case does not hide the rest
            results.append({"decoded": None, "expected": None, "error": repr(error)})
    sys.stdout.buffer.write(json.dumps(results, ensure_ascii=True).encode("ascii"))


if __name__ == "__main__":
    main()
