#!/usr/bin/env bash
# Saves PNGs of the desktop program under Xvfb, on a sample store in a temp folder, so the
# look can be checked by eye.
#   scripts/screenshot.sh [OUTPUT_DIR]          (default build/screenshots)
# Environment:
#   BUILD_DIR                    the build to use (default build/default)
#   YORUKANA_SCREENSHOT_DIALOGS  the windows to save besides main.png, comma-separated
#                                (default: every name the program knows, listed below)
# tools/Screenshots.cpp (the program yorukana-screenshots) opens the main window as the
# desktop program does, saves main.png and one PNG per listed window, then closes. A window
# added later gets a line in its Shots() and its name here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/build/screenshots}")
build=${BUILD_DIR:-$top/build/default}
bin="$build/src/app"
dialogs=${YORUKANA_SCREENSHOT_DIALOGS:-version,menus,members,magazine,member,mail,colset,sign,history,recipients,condition,progress,returned}

for program in "$bin/yorukana-cli" "$build/tools/yorukana-screenshots"; do
  [[ -x "$program" ]] || { echo "missing $program: build first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A private home: the sample's preferences and folders never touch the user's own.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/share"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/quenlit" "$out"
folders=(--data-dir "$tmp/data" --documents-dir "$tmp/documents")
cli() { "$bin/yorukana-cli" "${folders[@]}" "$@" >/dev/null; }

cli init
printf '%s\n' "――――――――――――――――――――――――――――――――――――――――" \
  "発行：週刊ヨルカナ通信　夜加奈 花子" "配信の停止・変更は http://example.jp/ から" \
  "――――――――――――――――――――――――――――――――――――――――" > "$tmp/sign.txt"
cli sign save "週刊ヨルカナ通信.txt" "$tmp/sign.txt"
cli magazine add --name "週刊ヨルカナ通信" --owner "夜加奈 花子" --address "news@example.jp" \
  --sign "週刊ヨルカナ通信.txt"
cli magazine add --name "月刊 料理だより" --owner "山田 太郎" --address "ryori@example.jp"
cli member add --magazine 1 --address "suzuki@example.jp" --name "鈴木 一郎"
cli member add --magazine 1 --address "sato@example.com" --name "佐藤 花子" --url "http://example.com/"
cli member add --magazine 1 --address "tanaka@example.net" --name "田中 次郎" --paused on
cli member add --magazine 2 --address "ito@example.org" --name "伊藤 三郎"
# The mailbox returned mail comes back to (its password piped, as a script gives it).
printf 'sample-password\n' | cli mailbox set --server pop.example.jp --port 995 --ssl on --user news

# Two sent issues of the first magazine, as recording an issue leaves them (the body
# escaped, one recipient row per member); no command records issues, so sqlite3 writes them.
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (package sqlite3)" >&2; exit 1; }
sqlite3 "$tmp/data/Yorukana.db" <<'SQL'
insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL) values
 (1, 1, '2026/12/01 09:00:00', 2, '無条件', '週刊ヨルカナ通信 第1号',
  '[member name]様' || char(13, 10) || char(13, 10) || '創刊号をお届けします。' || char(13, 10)
  || 'ご意見は\^お便り\^欄へ。' || char(13, 10), ''),
 (1, 2, '2026/12/08 09:00:00', 1, 'フラグ１ = ON ' || char(13, 10) || ' AND  ' || char(13, 10) || '数字１ >= 0',
  '週刊ヨルカナ通信 第2号', 'It\~s the second issue.' || char(13, 10) || '今週の特集は「冬の夜」です。' || char(13, 10),
  'set flg1 = 1');
insert into MagHist (MagIdx, MagCnt, MagUser) values (1, 1, 1), (1, 1, 2), (1, 2, 2);
SQL

# A window large enough to show every page's controls.
cat > "$XDG_CONFIG_HOME/quenlit/DiviRidozave2.conf" <<'CONF'
[General]
Width=1000
height=680
left=20
top=20
List1Width0=220
List1Width1=140
List1Width2=60
MemberOrder1="M:1,A:1,U:1,F1:1,C1:1,D1:1,S:1,"
List2Width1=110
List2Width2=150
List2Width3=150
List4Width1=200
List4Width2=70
List4Width3=150
List4Width4=60
List4Width5=260
CONF

YORUKANA_SCREENSHOT_DIR="$out" YORUKANA_SCREENSHOT_DIALOGS="$dialogs" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/yorukana-screenshots" "${folders[@]}"
ls "$out"/*.png
