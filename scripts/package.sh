#!/usr/bin/env bash
# Builds the Debian package zelwan_<version>_amd64.deb: the stripped program, its desktop entry and
# icons, the Polish manual page made from its own --help, and the Depends it needs at run time.
#
#   scripts/package.sh [--build-dir DIR] [--out DIR]
#
# Without --build-dir it configures a release build of the program alone in build-package/. The
# package is written to --out (default: the build directory) and checked with lintian.
#
# The program keeps baza.set beside its executable, so the executable lives in a directory of its
# own, /usr/lib/zelwan/, with /usr/bin/zelwan a link to it: an administrator (sudo zelwan) saves there,
# an ordinary user is told to run the program as one.
set -euo pipefail
cd "$(dirname "$0")/.."
src_dir="$(pwd)"

build_dir=""
out_dir=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir) build_dir="$2"; shift 2 ;;
    --out) out_dir="$2"; shift 2 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

scripts/install-deps.sh
if [ -z "$build_dir" ]; then
    build_dir=build-package
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELWAN_TESTS=OFF
fi
cmake --build "$build_dir" -j2 --target zelwan
build_dir="$(cd "$build_dir" && pwd)"
out_dir="$(mkdir -p "${out_dir:-$build_dir}" && cd "${out_dir:-$build_dir}" && pwd)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
DESTDIR="$root" cmake --install "$build_dir" --prefix /usr --strip >/dev/null
mkdir -p "$root/usr/lib/zelwan"
mv "$root/usr/bin/zelwan" "$root/usr/lib/zelwan/zelwan"
ln -s ../lib/zelwan/zelwan "$root/usr/bin/zelwan"
program="$root/usr/lib/zelwan/zelwan"
version="$("$program" --version | awk '{print $2}')"

# The manual page: the program's own --help under the usual headings, in Polish.
man_dir="$root/usr/share/man/man1"
mkdir -p "$man_dir"
{
    echo ".TH ZELWAN 1 \"$(date -u -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}" +%Y-%m-%d)\" \"zelwan $version\" \"Polecenia użytkownika\""
    echo ".SH NAZWA"
    echo "zelwan \\- konfiguracja połączenia z bazą danych systemu (Firebird)"
    echo ".SH OPIS"
    echo "Bez polecenia program otwiera okno, w którym administrator ustala, gdzie leży baza danych"
    echo "systemu, i sprawdza przyciskiem Test, czy można się z nią połączyć. Przycisk Pomoc i klawisz F1"
    echo "otwierają opis pól, przyczyn nieudanego połączenia i tego, co wtedy zrobić."
    echo ".SH POLECENIA I OPCJE"
    echo ".nf"
    "$program" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\\&'/"
    echo ".fi"
    echo ".SH PLIKI"
    echo ".TP"
    echo ".I /usr/lib/zelwan/baza.set"
    echo "ustawienia; zapisać je może tylko administrator (sudo zelwan)"
    echo ".TP"
    echo ".I ~/.config/zelwan/syskwr.password"
    echo "hasło konta systemowego SYSKWR (tylko dla właściciela)"
    echo ".TP"
    echo ".I ~/.config/zelwan/user.reg, /etc/zelwan/machine.reg"
    echo "rejestr użytkownika i komputera"
} >"$man_dir/zelwan.1"
gzip -9n "$man_dir/zelwan.1"

doc_dir="$root/usr/share/doc/zelwan"
mkdir -p "$doc_dir"
install -m 644 packaging/copyright "$doc_dir/copyright"
gzip -9n -c packaging/changelog >"$doc_dir/changelog.gz"

# Depends: the libraries the program links (dpkg-shlibdeps), and what it loads or shows at run time.
mkdir -p "$stage/debian"
printf 'Source: zelwan\n\nPackage: zelwan\nArchitecture: any\n' >"$stage/debian/control"
shlibs="$(cd "$stage" && dpkg-shlibdeps -O "root/usr/lib/zelwan/zelwan" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
depends="$shlibs, libfbclient2, fonts-liberation, qt6-qpa-plugins"

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$program"
mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: zelwan
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: Zelwan developers <zelwan@zelwan.pl>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: database
Priority: optional
Description: database connection settings of a Firebird business suite
 Zelwan sets where the suite's Firebird database lies (a local directory or
 a server over TCP), the database file extension and the shared and profile
 directories, and tests the connection to the system database. The dialog
 and its help speak Polish; zelwan --show and zelwan --test do the same from
 a terminal.
CONTROL
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k2) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$out_dir/zelwan_${version}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >&2
fi
echo "$deb"
