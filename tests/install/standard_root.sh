#!/usr/bin/env bash
# A Debian 12 root holding what a standard installation has: debootstrap's
# minimal base and every package of Priority: standard (manpages, man-db,
# bash-completion, ...), from Debian's archive, as the tar file OUT. The
# package's test (deb_test.sh) installs the .deb into a copy of it, so that a
# file the package shares with any of them is refused as it would be on a
# user's machine. Made once by scripts/install-deps (it takes a few minutes);
# made again only when OUT is missing.
#
# usage: standard_root.sh OUT
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: standard_root.sh OUT" >&2; exit 2; }
out=$1
[ -f "$out" ] && exit 0
mirror=http://deb.debian.org/debian
# The standard set as the archive's index of bookworm's main lists it (the
# one apt-get update fetched), for this architecture.
arch=$(dpkg --print-architecture)
lists=(/var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_main_binary-"$arch"_Packages*)
index=${lists[0]}
[ -f "$index" ] || { echo "standard_root.sh: no bookworm main index in /var/lib/apt/lists (apt-get update)" >&2; exit 1; }
# (apt keeps its lists compressed; its helper reads any of its forms.)
standard=$(/usr/lib/apt/apt-helper cat-file "$index" |
           awk '/^Package: / { p = $2 } /^Priority: standard$/ { print p }' | sort -u | paste -sd, -)
work=$(mktemp -d "$(dirname "$out")/standard-root.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Making a Debian root of the standard packages (once) in $out"
debootstrap --variant=minbase --include="$standard" bookworm "$work/root" "$mirror" \
  >"$work/log" 2>&1 || { tail -n 20 "$work/log" >&2; echo "standard_root.sh: debootstrap failed" >&2; exit 1; }
rm -rf "$work/root"/var/cache/apt/archives/*.deb
tar -C "$work/root" -cf "$work/root.tar" .
mv "$work/root.tar" "$out"
