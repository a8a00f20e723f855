#!/usr/bin/env bash
# Installs the build into a temp prefix and checks that every file lands where a Linux
# desktop looks for it, that the menu entry is valid, and, where dpkg is at hand, that
# cpack makes a Debian package holding the same files and naming its dependencies.
# Usage: check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
files=(bin/yorukana bin/yorukana-cli share/applications/yorukana.desktop
       share/icons/hicolor/scalable/apps/yorukana.svg
       share/yorukana/manual/index.html share/yorukana/manual/images/main.png
       share/man/man1/yorukana-cli.1.gz share/man/man1/yorukana.1.gz)
for f in "${files[@]}"; do
  [[ -f "$tmp/usr/$f" ]] || fail "not installed: $f"
done
for f in bin/yorukana bin/yorukana-cli; do
  [[ -x "$tmp/usr/$f" ]] || fail "not executable: $f"
done

desktop=$tmp/usr/share/applications/yorukana.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the menu entry"
grep -qx 'Name\[ja\]=ヨルカナ' "$desktop" || fail "no Japanese name"
grep -qx 'Categories=Office;Email;' "$desktop" || fail "not filed under Office and Email"
grep -qx 'Icon=yorukana' "$desktop" || fail "icon not named by theme name"
/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' \
  "$tmp/usr/share/icons/hicolor/scalable/apps/yorukana.svg" || fail "the icon is not well-formed SVG"

# The installed programs run from their place, and the menu entry's first step (the
# store made when missing) works for a new user.
"$tmp/usr/bin/yorukana-cli" --help >/dev/null || fail "installed yorukana-cli does not run"
YORUKANA_DATA_DIR=$tmp/home/data "$tmp/usr/bin/yorukana-cli" init --if-missing >/dev/null || fail "init failed"
[[ -f $tmp/home/data/Yorukana.db ]] || fail "init made no store"

# The installed programs find the installed manual, not the one in the sources.
manual=$("$tmp/usr/bin/yorukana-cli" help manual) || fail "help manual failed"
[[ $manual == "$tmp/usr/share/yorukana/manual/index.html" ]] || fail "help manual names $manual"

# The manual pages render without a warning, in Japanese, from where man looks for them.
for page in yorukana-cli yorukana; do
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 MANPATH="$tmp/usr/share/man" man --warnings "$page" 2>"$tmp/man.err") \
    || fail "man $page failed: $(cat "$tmp/man.err")"
  [[ ! -s $tmp/man.err ]] || fail "man $page warns: $(cat "$tmp/man.err")"
  grep -q '名前' <<<"$shown" || fail "man $page shows no Japanese"
done

if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null) || fail "cpack -G DEB failed"
  deb=$(ls "$tmp"/package/yorukana_"$version"_*.deb) || fail "no yorukana_${version}_*.deb"
  contents=$(dpkg-deb -c "$deb")
  for f in "${files[@]}"; do
    grep -q " ./usr/$f\$" <<<"$contents" || fail "the package lacks /usr/$f"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libqt6widgets6 libsqlite3-0 qt6-qpa-plugins qt6-translations-l10n; do
    grep -q "$d" <<<"$depends" || fail "the package does not depend on $d: $depends"
  done
fi
echo "install layout ok"
