#!/usr/bin/env bash
# The list screen at scale in the real window, against Chromium showing the
# same page in the same run: the reference server (folders + SQLite) holds
# one package of LIST_RECORDS records (default 100,000) beside LIST_NAMES
# package names (default 20,000). Figures of each app, fresh starts each
# run (bench/lib/list_window.js says how each is taken):
# - three letters typed into "Find Package" to the narrowed options on
#   screen, and to the server's answer on screen;
# - the package chosen to its first rows on screen (the server answers
#   pages), and "Load Packages" to the rows of the whole list as a server
#   without pages sends it (a proxy drops the page's paging members), with
#   the longest stall of the page's thread meanwhile, with and without the
#   time spent parsing the answer;
# - the PSS of the whole process tree while "Show more" brings LIST_SHOWN
#   rows (default 10,000) into the table (its peak, and its value 1 s after
#   the last row), with the PSS at the start beside it.
#
#   bench/list-window.sh [--smoke] [--runs N]
#
# LIST_PARTS picks some of "type first whole memory" (default all).
# The records go straight into the index with sqlite3, as in list-scale.sh.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
need_tool node nodejs
need_tool sqlite3
need_tool WebKitWebDriver webkit2gtk-driver
[[ -x "$CHROMIUM" ]] || die "no Chromium at $CHROMIUM"
[[ -d "$REPO_DIR/node_modules/playwright-core" ]] || die "run npm ci in $REPO_DIR first"
bench_init
ensure_build
cmake --build "$BUILD_DIR" -j2 --target stowbench-ui-automation >/dev/null
export STOWBENCH_UI_AUTOMATION="$BUILD_DIR/shell/stowbench-ui-automation"
start_display

RECORDS="${LIST_RECORDS:-100000}"
NAMES="${LIST_NAMES:-20000}"
SHOWN="${LIST_SHOWN:-10000}"
if [[ -n "$SMOKE" ]]; then RECORDS=600; NAMES=500; SHOWN=600; fi
export LIST_PARTS="${LIST_PARTS:-type first whole memory}"

start_port_helper "$WORK/static.port" "$BENCH_LIB/static_server.js" "$REPO_DIR/frontend" "$WORK/static.port"
PAGE_URL="http://127.0.0.1:$NODE_PORT/"

root="$WORK/repo"
new_index "$root"
note "inserting $RECORDS records of the package big and $NAMES package names"
sqlite3 "$INDEX" >/dev/null <<SQL
PRAGMA journal_mode = WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $RECORDS)
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', 'big', v, 'big_' || v || '_amd64.deb', 'big_' || v || '_amd64.deb.checksum',
       printf('%064x', i), 1000 + i, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i, 'unixepoch')
FROM (SELECT i, (i / 10000) || '.' || (i / 100 % 100) || '.' || (i % 100) AS v FROM n);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $NAMES)
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', p, '1.0', p || '_1.0_amd64.deb', p || '_1.0_amd64.deb.checksum',
       printf('%064x', i), 1000, '2026-01-01T00:00:00Z'
FROM (SELECT i, printf('name-%05d', i) AS p FROM n);
COMMIT;
SQL
# The window's page and the browser's copy of it, from their own origins.
start_server "$root" "stowbench://localhost" --allow-origin "http://127.0.0.1:$NODE_PORT"
SERVER_URL="http://127.0.0.1:$SERVER_PORT"
# The same server as one without pages: list requests lose the page's
# paging members on their way.
WHOLE_LOG="$WORK/whole.log"
: >"$WHOLE_LOG"
start_port_helper "$WORK/whole.port" "$BENCH_LIB/recorder.js" "$SERVER_PORT" "$WORK/whole.port" "$WHOLE_LOG" \
  --without-pages --answers
WHOLE_URL="http://127.0.0.1:$NODE_PORT"

load_before="$(load_average)"
lines="$WORK/figures.jsonl"
node "$BENCH_LIB/list_window.js" "$SERVER_URL" "$WHOLE_URL" "$WHOLE_LOG" "$PAGE_URL" "$SHOWN" "$RUNS" |
  tee "$lines" >&2 || die "the list in the window failed"
load_after="$(load_average)"

# figures APP FIELD: the counted runs' values (run 0 is the warm-up).
figures() {
  node -e '
    const [file, app, field] = process.argv.slice(1);
    for (const line of require("fs").readFileSync(file, "utf8").split("\n").filter(Boolean)) {
      const f = JSON.parse(line);
      if (f.app === app && f.run > 0 && typeof f[field] === "number") console.log(field.endsWith("KiB") ? (f[field] / 1024).toFixed(1) : f[field]);
    }' "$lines" "$1" "$2"
}

pause="$(sed -n 's/.*SEARCH_PAUSE_MS = \([0-9]*\);.*/\1/p' "$REPO_DIR/frontend/package-search.js")"
echo "## The list at scale in the window, against Chromium on the same page ($RUNS runs after 1 warm-up)"
echo
echo "One package of $RECORDS records beside $NAMES package names; parts: $LIST_PARTS; load average $load_before before, $load_after after."
echo
echo "| Figure | window median | min | max | Chromium median | min | max | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
rows=()
if [[ " $LIST_PARTS " == *" type "* ]]; then
  rows+=("typeMs|Three letters typed to the narrowed options on screen (ms)"
    "answerMs|Three letters typed to the server's answer on screen, asked after a ${pause:-?} ms pause (ms)")
fi
if [[ " $LIST_PARTS " == *" first "* || " $LIST_PARTS " == *" whole "* ]]; then
  rows+=("firstMs|Package chosen to its first rows on screen, server with pages (ms)"
    "firstStallMs|Longest stall of the page meanwhile (ms)")
fi
if [[ " $LIST_PARTS " == *" whole "* ]]; then
  rows+=("wholeMs|Load Packages to rows on screen, the whole list of $RECORDS records from a server without pages (ms)"
    "answerToRowsMs|The whole list's last byte handed on to rows on screen (ms)"
    "wholeStallMs|Longest stall of the page meanwhile (ms)"
    "wholeStallAsideParseMs|Longest stall with the answer's parsing taken out (ms)"
    "wholeParseMs|Time in JSON.parse of the answer (ms)")
fi
if [[ " $LIST_PARTS " == *" memory "* ]]; then
  rows+=("readyKiB|PSS of the process tree at the start (MiB)"
    "peakKiB|Peak PSS while $SHOWN rows come into the table (MiB)"
    "endKiB|PSS with $SHOWN rows shown (MiB)")
fi
for row in "${rows[@]}"; do
  field="${row%%|*}"
  read -r wm wn wx <<<"$(stats $(figures window "$field"))"
  read -r cm cn cx <<<"$(stats $(figures chromium "$field"))"
  echo "| ${row#*|} | $wm | $wn | $wx | $cm | $cn | $cx | $(ratio "$wm" "$cm") |"
done
