#!/usr/bin/env bash
# The page's table fill in Chromium: a whole list of LIST_RECORDS records
# (default 100,000) as a server without pages sends it, and the first page
# of a server with pages, from the press of "Load Packages" to the rows on
# screen, with the longest stall of the page's script meanwhile. Baseline
# in the same run: the page of BASELINE_REV (default 603b9ed, the last one
# that filled the whole table row by row) with BASELINE_RECORDS records
# (default 10,000; at 100,000 it runs for minutes), and this page with the
# same count.
source "$(dirname "$0")/lib/common.sh"
RUNS=5
parse_common_args "$@"
bench_init
need_tool node nodejs
[[ -x "$CHROMIUM" ]] || die "no Chromium at $CHROMIUM"
[[ -d "$REPO_DIR/node_modules/playwright-core" ]] || die "run npm ci in $REPO_DIR first"

RECORDS="${LIST_RECORDS:-100000}"
BASELINE_RECORDS="${BASELINE_RECORDS:-10000}"
BASELINE_REV="${BASELINE_REV:-603b9ed}"
if [[ -n "${SMOKE:-}" ]]; then RECORDS=2000; BASELINE_RECORDS=500; fi

mkdir -p "$WORK/baseline"
git -C "$REPO_DIR" archive "$BASELINE_REV" frontend | tar -x -C "$WORK/baseline"

note "load average before: $(load_average)"
echo "### The table fill in Chromium ($RUNS runs each, after one warm-up)"
echo
node "$BENCH_LIB/list_fill.js" "$REPO_DIR/frontend" "$WORK/baseline/frontend" "$RECORDS" "$BASELINE_RECORDS" "$RUNS"
echo
echo "Load average after: $(load_average)"
