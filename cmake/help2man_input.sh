#!/usr/bin/env bash
# Prints the --help of the program in INTRO_HELP_PROGRAM in the form help2man
# reads a synopsis from: it takes "Usage:" and "or:" lines, where our
# programs print "usage:" and go on with the synopsis on indented lines (a
# line naming the program again is another form of the call, any other one
# continues the line before it). The rest passes through unchanged, and a
# failing --help prints nothing, which help2man refuses.
set -euo pipefail
help=$("$INTRO_HELP_PROGRAM" "$@")
awk '
  NR == 1 && tolower($1) == "usage:" {
    name = $2
    line = "Usage: " substr($0, index($0, $2))
    in_usage = 1
    next
  }
  in_usage && /^[ \t]+[^ \t]/ {
    rest = $0
    sub(/^[ \t]+/, "", rest)
    if ($1 == name) {
      print line
      line = "   or: " rest
    } else if (tolower($1) == "or:") {
      print line
      line = $0
    } else {
      line = line " " rest
    }
    next
  }
  in_usage {
    print line
    in_usage = 0
  }
  { print }
  END {
    if (in_usage) print line
  }
' <<<"$help"
