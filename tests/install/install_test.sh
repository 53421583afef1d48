#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: exactly the files a packager gets
# (the programs, INTRO.EXE, the web folder as built, the man pages),
# and each man page renders without a warning and says all its program's
# --help says, word for word and in order.
#
# usage: install_test.sh BUILD_DIR WEB_DIR INTRO_EXE PROGRAMS
#   WEB_DIR is empty when the web pages are not built; PROGRAMS the
#   programs installed, separated by ";".
set -euo pipefail
build=$1 web=$2 exe=$3
IFS=';' read -ra programs <<<"$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if ! command -v man >/dev/null || [ ! -f "$build/man/${programs[0]}.1" ]; then
  echo "no man pages were built (Debian packages help2man, man-db)"
  exit 77
fi

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

{
  for p in "${programs[@]}"; do printf '%s\n' "bin/$p" "share/man/man1/$p.1"; done
  echo share/bbs-intro/INTRO.EXE
  if [ -n "$web" ]; then
    (cd "$web" && find . -type f -printf 'share/bbs-intro/web/%P\n')
  fi
} | sort >"$work/expected"
(cd "$prefix" && find . ! -type d -printf '%P\n') | sort >"$work/installed"
diff -u "$work/expected" "$work/installed" >&2 || fail "the installed files differ from the list above"
cmp "$exe" "$prefix/share/bbs-intro/INTRO.EXE" || fail "the installed INTRO.EXE is not the built one"
if [ -n "$web" ]; then
  diff -r "$web" "$prefix/share/bbs-intro/web" >&2 || fail "the installed web folder is not the built one"
fi
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
done

# Rendered in ASCII on lines long enough that no word is broken.
for p in "${programs[@]}"; do
  page=$prefix/share/man/man1/$p.1
  LC_ALL=C MANWIDTH=1000 man --warnings -l "$page" >"$work/$p.txt" 2>"$work/$p.err" ||
    { cat "$work/$p.err" >&2; fail "man -l $p.1 failed"; }
  [ ! -s "$work/$p.err" ] || { cat "$work/$p.err" >&2; fail "man -l $p.1 warned"; }
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -qx "$section" "$work/$p.txt" || fail "$p.1 has no $section section"
  done
  grep -q "^ *$p - ." "$work/$p.txt" || fail "$p.1's NAME does not name $p"
  # The page's words hold the --help's words in their order; the synopsis
  # only drops the "usage:" and "or:" that begin its lines.
  "$prefix/bin/$p" --help >"$work/$p.help" || fail "$p --help failed"
  awk -v page="$work/$p.txt" '
    BEGIN {
      while ((getline line < page) > 0) {
        n = split(line, w)
        for (i = 1; i <= n; i++) words[++count] = w[i]
      }
    }
    {
      for (i = 1; i <= NF; i++) {
        if (FNR == 1 && i == 1 && tolower($1) == "usage:") continue
        if (i == 1 && tolower($1) == "or:") continue
        while (at < count && words[++at] != $i) {}
        if (words[at] != $i) {
          printf "line %d of --help: \"%s\" is not in the page after the words before it\n", FNR, $i
          exit 1
        }
      }
    }
  ' "$work/$p.help" >&2 || fail "$p.1 does not say what $p --help says"
done
echo "cmake --install gave $(wc -l <"$work/installed") files; the man pages render and follow --help"
