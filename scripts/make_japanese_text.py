#!/usr/bin/python3
"""Writes a Japanese newsletter-like text in CP932 with CR LF line ends, for benchmarks.

    scripts/make_japanese_text.py [OUTPUT] [MEGABYTES]
    (default bench/data/japanese-10mb.txt, 10)

Hiragana, katakana, kanji, Japanese punctuation, some ASCII words and numbers, in lines
of 20 to 60 characters with now and then an empty line. Only JIS X 0208 and ASCII, so
that iconv's ISO-2022-JP converter takes it as well. The same arguments always give the
same file.
"""

import os
import random
import sys


def kanji():
    """The level-1 and level-2 kanji of JIS X 0208, as CP932 lays them out."""
    found = []
    for lead in list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            try:
                c = bytes([lead, trail]).decode("cp932")
            except UnicodeDecodeError:
                continue
            if "\u4e00" <= c <= "\u9fff":
                found.append(c)
    return found


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "bench", "data", "japanese-10mb.txt")
    size = int(float(sys.argv[2]) * 1024 * 1024) if len(sys.argv) > 2 else 10 * 1024 * 1024
    rng = random.Random(20240605)

    hiragana = [chr(c) for c in range(0x3041, 0x3094)]
    katakana = [chr(c) for c in range(0x30A1, 0x30F7)]
    common = kanji()[:1200]  # level 1 leans towards the common ones
    rare = kanji()
    punctuation = list("、。「」・ー！？（）")
    ascii_words = ["Web", "URL", "http://example.com/", "PC", "OK", "2024", "10", "3", "mail", "ID"]

    def piece():
        r = rng.random()
        if r < 0.50:
            return rng.choice(hiragana)
        if r < 0.75:
            return rng.choice(common)
        if r < 0.80:
            return rng.choice(rare)
        if r < 0.88:
            return rng.choice(katakana)
        if r < 0.95:
            return rng.choice(punctuation)
        return " " + rng.choice(ascii_words) + " "

    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.08:
            out += b"\r\n"
            continue
        line = "".join(piece() for _ in range(rng.randint(20, 60)))
        out += line.encode("cp932") + b"\r\n"
    del out[size:]
    # Cut back to the last whole line so the file ends as a text file does.
    out = out[: out.rfind(b"\r\n") + 2]

    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(out)
    print(f"{path}: {len(out)} bytes")


if __name__ == "__main__":
    main()
