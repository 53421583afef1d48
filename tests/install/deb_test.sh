#!/usr/bin/env bash
# The Debian package `cpack -G DEB` makes: its fields, its files, that no
# file of it is one a Debian 12 package ships too (the archive's Contents
# index, through apt-file), what lintian finds, and the package installed by
# dpkg on a standard Debian system, its programs at work there.
#
# That system is a root of Debian's standard packages (manpages, man-db, ...,
# standard_root.sh makes it once, into /var/cache/intro-build-deps), plus
# the packages the Depends names (with theirs) that it lacks, taken from this
# machine's own: their files and their records in dpkg's database. dpkg -i
# installs the .deb into it under chroot, refusing a file another package
# has; intro-make, intro-record and bbs-intro then run in it, with /dev,
# /proc and /sys bound in a mount namespace of their own. Without the rights
# for chroot and a mount namespace (root), or offline with no Contents index
# or root made yet, the test reports itself skipped.
#
# usage: deb_test.sh BUILD_DIR VERSION WEB_DIR HOST_MAKE HOST_RECORD FIXTURES PROGRAMS
#   WEB_DIR is empty when the web pages are not built; HOST_MAKE and
#   HOST_RECORD are the build tree's intro-make and intro-record, whose
#   outputs the packaged programs must give again; PROGRAMS the programs the
#   package installs, separated by ";".
set -euo pipefail
build=$1 version=$2 web=$3 host_make=$4 host_record=$5 fixtures=$6
IFS=';' read -ra programs <<<"$7"
cache=/var/cache/intro-build-deps
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
arch=$(dpkg --print-architecture)
deb=$work/pkg/bbs-intro_${version}-1_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/pkg")"

# --- Fields ----------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = bbs-intro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
for f in Maintainer Description Section Installed-Size; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
depends=$(field Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the libraries' packages with the versions their
# symbols need; what the programs link, and nothing of the build's.
for p in libc6 libstdc++6 libpng16-16 libgif7 libjpeg62-turbo libimagequant0 libsdl2-2.0-0; do
  [[ ", $depends," == *", $p ("* ]] || fail "Depends lacks $p with a version: $depends"
done
[[ "$depends" != *-dev* ]] || fail "Depends names a -dev package: $depends"

# --- Files -----------------------------------------------------------------------
expected=$work/expected
{
  for p in "${programs[@]}"; do printf '%s\n' "usr/bin/$p" "usr/share/man/man1/$p.1.gz"; done
  printf '%s\n' usr/share/bbs-intro/INTRO.EXE usr/share/doc/bbs-intro/changelog.Debian.gz \
    usr/share/lintian/overrides/bbs-intro
  if [ -n "$web" ]; then
    (cd "$web" && find . -type f -printf 'usr/share/bbs-intro/web/%P\n')
  fi
} | sort >"$expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$work/contents"
diff -u "$expected" "$work/contents" >&2 || fail "the package's files differ from the list above"

# --- Against Debian's Contents -----------------------------------------------------
# Every file of the package, whatever it lists, looked up in the index of
# every file Debian 12's packages ship (/usr/bin/intro and intro.1.gz were
# manpages's). apt-file update needs the network; scripts/install-deps runs it.
command -v apt-file >/dev/null || fail "no apt-file (Debian package apt-file: scripts/install-deps)"
command -v lintian >/dev/null || fail "no lintian (Debian package lintian: scripts/install-deps)"
if [ -z "$(apt-file search -F /usr/bin/dpkg 2>/dev/null)" ]; then
  apt-file update >/dev/null 2>&1 || true
  if [ -z "$(apt-file search -F /usr/bin/dpkg 2>/dev/null)" ]; then
    echo "no Contents index for apt-file, and apt-file update failed (offline): skipped"
    exit 77
  fi
fi
sed 's#^#/#' "$work/contents" >"$work/paths"
if apt-file search -F -f "$work/paths" >"$work/taken" 2>/dev/null && [ -s "$work/taken" ]; then
  cat "$work/taken" >&2
  fail "files of the package are shipped by Debian packages too (above)"
fi

# --- lintian -----------------------------------------------------------------------
# Nothing but the copyright file, which waits for the project's licence.
lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
grep -vE '^E: bbs-intro: no-copyright-file$' "$work/lintian" >"$work/lintian.rest" || true
[ ! -s "$work/lintian.rest" ] || { cat "$work/lintian.rest" >&2; fail "lintian found the above"; }

# --- A standard Debian system ------------------------------------------------------
if ! unshare --mount true 2>/dev/null || ! { mkdir "$work/probe" && chroot "$work/probe" /none 2>/dev/null; [ $? -eq 127 ]; }; then
  echo "chroot or a mount namespace is not allowed here (run as root): the package is not installed"
  exit 77
fi
standard=$cache/standard-root.tar
if [ ! -f "$standard" ]; then
  bash "$here/standard_root.sh" "$standard" ||
    { echo "no standard root in $cache, and it could not be made (offline?): skipped"; exit 77; }
fi
root=$work/root
mkdir -p "$root"
tar -C "$root" -xf "$standard"
mkdir -p "$root/work"

# The packages the Depends line takes in, and theirs, each at the version
# installed here, which must satisfy what names it; an alternative is the
# first one installed, a virtual package the installed one that provides it.
declare -A chosen=()
provider() {
  dpkg-query -W -f '${db:Status-Status} ${Package} ${Provides}\n' 2>/dev/null |
    awk -v want="$1" '$1 == "installed" {
      for (i = 3; i <= NF; i++) { p = $i; sub(/,$/, "", p); if (p == want) { print $2; exit } }
    }'
}
installed_version() {
  dpkg-query -W -f '${db:Status-Status} ${Version}' "$1" 2>/dev/null | awk '$1 == "installed" { print $2 }'
}
take() { # one Depends line
  local group alternative name op wanted version picked
  local -a groups alternatives
  IFS=',' read -ra groups <<<"$1"
  for group in "${groups[@]}"; do
    [ -n "${group// /}" ] || continue
    picked=""
    IFS='|' read -ra alternatives <<<"$group"
    for alternative in "${alternatives[@]}"; do
      read -r name op wanted <<<"${alternative//[()]/ }"
      name=${name%%:*}
      version=$(installed_version "$name")
      if [ -z "$version" ]; then
        name=$(provider "$name")
        [ -n "$name" ] || continue
        version=$(installed_version "$name")
      elif [ -n "${op:-}" ] && ! dpkg --compare-versions "$version" "$op" "$wanted"; then
        continue
      fi
      picked=$name
      break
    done
    [ -n "$picked" ] || fail "nothing installed here satisfies '$group'"
    if [ -z "${chosen[$picked]:-}" ]; then
      chosen[$picked]=1
      take "$(dpkg-query -W -f '${Pre-Depends}, ${Depends}' "$picked")"
    fi
  done
}
take "$depends"
# Those the standard system lacks, as this machine has them: files, status
# record, file list.
added=()
for p in "${!chosen[@]}"; do
  [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${db:Status-Status}' "$p" 2>/dev/null)" = installed ] &&
    continue
  added+=("$p")
  dpkg-query -L "$p" | while read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then printf '%s\n' "${path#/}"; fi
  done >>"$work/files"
  { dpkg-query -s "$p"; echo; } >>"$root/var/lib/dpkg/status"
  for f in /var/lib/dpkg/info/"$p".* /var/lib/dpkg/info/"$p":*.*; do
    [ ! -f "$f" ] || cp "$f" "$root/var/lib/dpkg/info/"
  done
done
if [ -s "$work/files" ]; then
  sort -u "$work/files" | tar -C / --no-recursion -cf - -T - | tar -C "$root" -xf -
fi
echo "The standard system, and from this machine: ${added[*]}"

# Runs a program inside the machine, which has the kernel's folders as any
# has (libomp, of a clang build, keeps its state in /dev/shm); chroot starts
# it in /.
in_root() {
  # shellcheck disable=SC2016 # the inner shell expands them
  unshare --mount --propagation private sh -c '
    for d in dev proc sys; do mount --rbind "/$d" "$0/$d" || exit 125; done
    exec chroot "$0" "$@"' "$root" "$@"
}

cp "$deb" "$root/work/"
in_root dpkg -i "/work/$(basename "$deb")" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i failed on the standard system"; }

# intro-make makes the same EXE and web folder as the build tree's, from a
# photo that libimagequant reduces; intro-record plays it to the same frames;
# bbs-intro starts (SDL and Xlib load) as far as its --help; each program
# the package lists answers --help.
inputs() { # the inputs' folder
  printf '%s\n' --pages "$1/pages.txt" --message "$1/exit_message.txt" --logo "$1/photo.png" \
    --panel-colour '#16324F' --text-colour '#F2E6A0'
}
mkdir "$work/host"
cp "$fixtures/pages.txt" "$fixtures/exit_message.txt" "$here/photo.png" "$work/host/"
cp "$work/host/"* "$root/work/"
mapfile -t host_inputs < <(inputs "$work/host")
mapfile -t root_inputs < <(inputs /work)
web_args=()
[ -z "$web" ] || web_args=(--web "$work/host/site")
"$host_make" -o "$work/host/MADE.EXE" "${web_args[@]}" "${host_inputs[@]}" >/dev/null
[ -z "$web" ] || web_args=(--web /work/site)
in_root /usr/bin/intro-make -o /work/MADE.EXE "${web_args[@]}" "${root_inputs[@]}" >/dev/null ||
  fail "intro-make failed in the machine"
cmp "$work/host/MADE.EXE" "$root/work/MADE.EXE" || fail "intro-make made another EXE in the machine"
if [ -n "$web" ]; then
  diff -r "$work/host/site" "$root/work/site" >&2 || fail "intro-make --web wrote another folder in the machine"
fi
in_root /usr/bin/intro-make show /work/MADE.EXE >/dev/null || fail "intro-make show failed in the machine"

"$host_record" --frames 40 --hashes --exe "$work/host/MADE.EXE" >"$work/host.hashes" 2>/dev/null
in_root /usr/bin/intro-record --frames 40 --hashes --exe /work/MADE.EXE >"$work/root.hashes" 2>"$work/record.err" ||
  { cat "$work/record.err" >&2; fail "intro-record failed in the machine"; }
diff "$work/host.hashes" "$work/root.hashes" >&2 || fail "intro-record gave other frames in the machine"

# Every program the package holds, whichever it lists.
mapfile -t packaged < <(sed -n 's#^usr/bin/##p' "$work/contents")
for p in "${packaged[@]}"; do
  in_root "/usr/bin/$p" --help >/dev/null || fail "$p --help failed in the machine"
done
echo "dpkg installed the package on a standard system; ${packaged[*]} work there"
