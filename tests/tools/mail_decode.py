#!/usr/bin/python3
"""Reads back what the mail encoder wrote, with Python's own codecs and header parser.

Standard input: a JSON list of cases, each {"kind", "original", "encoded"}, where
"encoded" is the Base64 of the bytes as they go on the wire and "kind" is one of
  iso2022  bytes of SjisToIso2022jp
  body     Base64 lines of a body
  header   a display name of EncodeHeaderText
  subject  a subject field body of EncodeSubject (folded)
A case may give "original_cp932", the Base64 of CP932 bytes, instead of "original": the
text is then what Python's cp932 codec reads from them.
With "reader": "cp932" ISO-2022-JP is read as mail readers on Japanese systems read it:
its double-byte codes through the whole CP932 table of rows 1-94, NEC row 13 and the
NEC-selected rows 89-92 included, which Python's strict iso2022_jp codec refuses. That
reader also refuses any byte of 0x80 or above, a double-byte code outside 0x21-0x7E, and
control characters other than CR LF in a body; a user-defined character of the original
is expected back as the geta mark.
Standard output: a JSON list of {"decoded", "expected", "error"} in the same order:
the text a reader gets, and the original as the reader should see it.
"""

import base64
import email.header
import json
import re
import sys
import unicodedata

# Characters that share one CP932 code: Python's iso2022_jp and Linux input methods give
# the first, CP932 the second. Both sides are compared with the second.
SAME_CP932_CODE = str.maketrans({
    "\u301c": "\uff5e", "\u2016": "\u2225", "\u2212": "\uff0d", "\u2014": "\u2015",
    "\u00a2": "\uffe0", "\u00a3": "\uffe1", "\u00ac": "\uffe2",
})
# CP932's user-defined characters, as Python's cp932 codec reads them.
USER_DEFINED = re.compile("[\ue000-\ue757]")
GETA = "\u3013"
# After ESC ( J (JIS X 0201 Roman) 0x5C is the yen sign and 0x7E the overline.
ROMAN = {0x5C: "\u00a5", 0x7E: "\u203e"}
SPACING_MARKS = str.maketrans({"\u3099": "\u309b", "\u309a": "\u309c"})
ENCODED_WORD = re.compile(r"=\?ISO-2022-JP\?B\?([A-Za-z0-9+/=]*)\?=")


def read_cp932_rows(data, line_breaks):
    """ISO-2022-JP whose double-byte codes are read through CP932 (JIS row and cell turned
    back into the Shift_JIS pair). Strict: whatever no reader could show raises."""
    out = []
    double = False
    roman = False
    i = 0
    while i < len(data):
        b = data[i]
        if b >= 0x80:
            raise ValueError(f"8-bit byte {b:#04x} at {i}")
        if b == 0x1B:
            escape = data[i:i + 3]
            if escape in (b"\x1b$B", b"\x1b$@"):
                double = True
            elif escape in (b"\x1b(B", b"\x1b(J"):
                double = False
                roman = escape == b"\x1b(J"
            else:
                raise ValueError(f"unknown escape {escape!r} at {i}")
            i += 3
        elif double:
            row, cell = data[i], data[i + 1] if i + 1 < len(data) else 0
            if not (0x21 <= row <= 0x7E and 0x21 <= cell <= 0x7E):
                raise ValueError(f"double-byte code {row:#04x} {cell:#04x} outside 0x21-0x7E at {i}")
            lead = (row + 1) // 2 + (0x70 if row <= 0x5E else 0xB0)
            if row % 2:
                trail = cell + 0x1F + (1 if cell >= 0x60 else 0)
            else:
                trail = cell + 0x7E
            out.append(bytes([lead, trail]).decode("cp932"))
            i += 2
        elif b < 0x20 or b == 0x7F:
            if not (line_breaks and data[i:i + 2] == b"\r\n"):
                raise ValueError(f"control character {b:#04x} at {i}")
            out.append("\r\n")
            i += 2
        else:
            out.append(ROMAN.get(b, chr(b)) if roman else chr(b))
            i += 1
    if double:
        raise ValueError("ends in the double-byte state")
    return "".join(out)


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


def read_header(text, read_jis):
    """A header value as a reader shows it; every encoded word must also decode alone."""
    for word in ENCODED_WORD.finditer(text):
        read_jis(base64.b64decode(word.group(1), validate=True), False)
    parts = []
    for value, charset in email.header.decode_header(text):
        if isinstance(value, str):
            parts.append(value)
        elif charset == "iso-2022-jp":
            parts.append(read_jis(value, False))
        else:
            parts.append(value.decode(charset or "ascii"))
    return "".join(parts)


def read_strict(data, line_breaks):
    return data.decode("iso2022_jp")


def decode(kind, original, encoded, read_jis):
    if kind == "iso2022":
        return read_jis(encoded, True), widen(original)
    if kind == "body":
        joined = b"".join(encoded.split(b"\r\n"))
        decoded = read_jis(base64.b64decode(joined, validate=True), True)
        return decoded, widen(as_sent(original))
    if kind == "header":
        return read_header(encoded.decode("ascii"), read_jis), widen(original)
    if kind == "subject":
        # Unfolding removes each CR LF and keeps the white space after it.
        decoded = read_header(encoded.decode("ascii").replace("\r\n", ""), read_jis)
        return decoded, widen(original.strip(" \t"))
    raise ValueError("unknown kind " + kind)


def main():
    results = []
    for case in json.loads(sys.stdin.buffer.read().decode("utf-8")):
        try:
            if "original_cp932" in case:
                original = base64.b64decode(case["original_cp932"]).decode("cp932")
            else:
                original = case["original"]
            rows = case.get("reader") == "cp932"
            if rows:
                original = USER_DEFINED.sub(GETA, original)
            decoded, expected = decode(case["kind"], original, base64.b64decode(case["encoded"]),
                                       read_cp932_rows if rows else read_strict)
            results.append({"decoded": decoded.translate(SAME_CP932_CODE),
                            "expected": expected.translate(SAME_CP932_CODE), "error": None})
        except Exception as error:  # reported per case, so one bad case does not hide the rest
            results.append({"decoded": None, "expected": None, "error": repr(error)})
    sys.stdout.buffer.write(json.dumps(results, ensure_ascii=True).encode("ascii"))


if __name__ == "__main__":
    main()
