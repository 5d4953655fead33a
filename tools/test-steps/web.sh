#!/usr/bin/env bash
# Browser tests of the web page: builds the web preset, then runs tests/web in the system's Chromium
# (headless) against the page's own static server. The frame comparison also runs the desktop toys,
# which ./test.sh has built in build/host before this step; alone, the step builds them itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"

tools/setup.sh tools/deps/web.txt tools/deps/npm.txt

cmake --preset "${POKITTO_WEB_PRESET:-web}" >/dev/null
cmake --build build/web -j "$(tools/jobs.sh)"
mapfile -t toys < <(tools/toys.sh build/web)
missing=0
for toy in "${toys[@]}"; do [[ -x build/host/$toy/$toy ]] || missing=1; done
if ((missing)) || [[ ! -f build/host/tables.json ]]; then
  cmake --preset host >/dev/null
  cmake --build build/host --target "${toys[@]}" pokitto_tables -j "$(tools/jobs.sh)"
fi

cd tests/web
# Only the library: the tests drive the Chromium on PATH and never fetch a browser of their own.
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
POKITTO_ROOT=$here node --test --test-concurrency=2 layout.test.mjs links.test.mjs https.test.mjs toys.test.mjs input.test.mjs replay.test.mjs pacing.test.mjs session.test.mjs firstpaint.test.mjs access.test.mjs app.test.mjs phone.test.mjs \
  timeline.test.mjs serial.test.mjs ends.test.mjs
