#!/usr/bin/env bash
# Builds the Debian package from the build directory, unpacks it into a scratch root as dpkg would
# install it, and runs the program found there.
set -euo pipefail
src_dir="$1"
build_dir="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$src_dir/scripts/package.sh" --build-dir "$build_dir" --out "$work" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log" >&2; fail "package.sh (lintian included) failed"; }
deb="$work/zelwan_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"

dpkg -x "$deb" "$work/root"
program="$work/root/usr/bin/zelwan"
[ -L "$program" ] || fail "usr/bin/zelwan is no link to the program's own directory"
[ "$(readlink -f "$program")" = "$work/root/usr/lib/zelwan/zelwan" ] || fail "usr/bin/zelwan points elsewhere"
out="$("$program" --version)"
[ "$out" = "zelwan $version" ] || fail "--version said: $out"
help="$("$program" --help)"
grep -q '^Użycie: zelwan' <<<"$help" || fail "--help said: $help"

# Stripped, and what it needs at run time.
readelf -S "$work/root/usr/lib/zelwan/zelwan" | grep -q '\.debug_info' && fail "the program keeps its debug information"
depends="$(dpkg-deb -f "$deb" Depends)"
for wanted in libqt6widgets6 libfbclient2 fonts-liberation; do
    grep -q "$wanted" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
# The desktop entry, the icons and the manual page, whose options are the program's own --help.
for f in usr/share/applications/zelwan.desktop usr/share/icons/hicolor/48x48/apps/zelwan.png \
    usr/share/man/man1/zelwan.1.gz usr/share/doc/zelwan/copyright; do
    [ -f "$work/root/$f" ] || fail "no $f"
done
man="$(zcat "$work/root/usr/share/man/man1/zelwan.1.gz")"
while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -qF -- "$line" <<<"$man" || fail "the manual page lacks the --help line: $line"
done <<<"$help"
echo "package $deb: installed into a scratch root, --version and --help answer"
