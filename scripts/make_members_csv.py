#!/usr/bin/python3
"""Writes a member CSV file as the export writes it, for benchmarks and tests.

    scripts/make_members_csv.py OUTPUT [LINES]     (default 100000)

A heading line and LINES members: Japanese names (family and given name in kanji and
kana), unique addresses, home pages, flags, counters with thousands written plainly, dates
as yyyymmdd. CP932 with CR LF line ends. The same arguments always give the same file.
"""

import random
import sys

FAMILY = "佐藤 鈴木 高橋 田中 伊藤 渡辺 山本 中村 小林 加藤 吉田 山田 佐々木 山口 松本 井上 木村 林 斎藤 清水".split()
GIVEN = "太郎 花子 一郎 美咲 健太 さくら 翔太 ゆい 大輔 あおい 拓也 陽菜 直樹 まなみ 蓮 ひなた ケンジ ユウコ".split()
HEADING = ["メンバー名", "メールアドレス", "url", "フラグ１", "フラグ２", "フラグ３",
           "カウンタ１", "カウンタ２", "日付１", "日付２", "登録日"]


def main():
    out = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    rng = random.Random(12)
    rows = [",".join(f'"{h}"' for h in HEADING)]
    for i in range(lines):
        name = f"{rng.choice(FAMILY)} {rng.choice(GIVEN)}"
        address = f"user{i:06d}@example{i % 97}.jp"
        url = f"http://www{i % 13}.example.jp/~u{i}/" if i % 3 == 0 else ""
        flags = [str(rng.randint(0, 1)) for _ in range(3)]
        counters = [str(rng.randint(0, 99999)), str(rng.randint(0, 500))]
        dates = [f"20{rng.randint(10, 24):02d}{rng.randint(1, 12):02d}{rng.randint(1, 28):02d}" for _ in range(3)]
        rows.append(",".join([f'"{name}"', f'"{address}"', f'"{url}"'] + flags + counters
                             + [f'"{d}"' for d in dates]))
    with open(out, "wb") as f:
        f.write(("\r\n".join(rows) + "\r\n").encode("cp932"))


if __name__ == "__main__":
    main()
