#!/usr/bin/env bash
# A clean build of the pages' npm part with the registry unreachable: npm
# installs fflate, esbuild and mediabunny from the cache scripts/install-deps
# filled, and esbuild bundles a worker with them. In a network namespace of
# its own when it may make one (root), and through a proxy at an address
# nothing answers at in any case. (Not another registry: npm keys its
# cache by the registry's address.)
#
# usage: offline_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
offline=(env npm_config_proxy=http://127.0.0.1:9/ npm_config_https_proxy=http://127.0.0.1:9/)
if unshare --net true 2>/dev/null; then
  offline=(unshare --net "${offline[@]}")
fi
"${offline[@]}" cmake -S "$src" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; echo "FAIL: configure failed" >&2; exit 1; }
"${offline[@]}" cmake --build "$work/build" --target intro_web_npm intro_web_video >>"$work/log" 2>&1 ||
  { tail -n 30 "$work/log" >&2; echo "FAIL: the build failed with the registry unreachable" >&2; exit 1; }
[ -s "$work/build/web/video-worker.js" ] || { echo "FAIL: no video-worker.js" >&2; exit 1; }
echo "the pages' npm packages installed and bundled with the registry unreachable (${offline[0]})"
