#!/usr/bin/env bash
# The largest upload from the program's window, at the reference server's
# own upload limit (its default, read from `stowbench-server --help`):
# what the window shows for a package of exactly the limit, for the
# package whose request body is exactly the limit, and for one whose body
# is one byte over it.
#
# The limit counts the whole request body, the package and the parts
# around it (the default leaves 1 MiB for them above a package of 8 GiB),
# so a package of exactly the limit is a little over it. The
# server says so up front, as the window announces the body's length and
# waits for the server's go-ahead: "413" with the body's length, from which
# the size of the parts around the package follows. Every probe sends a
# file of the same name with a version of the same length, so these parts
# have the same size each time. The probe files are sparse (no disk to
# read); the server writes what it accepts, and it is deleted after each
# probe. The status line of each probe is copied from the window and saved
# as a screenshot.
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/window.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
bench_init

ensure_build
LIMIT="$("$SERVER_BIN" --help | sed -n 's/.*largest upload body accepted (default: \([0-9]*\).*/\1/p')"
[[ $LIMIT =~ ^[0-9]+$ ]] || die "could not read the default upload limit from stowbench-server --help"
server_options=()
if [[ -n "$SMOKE" ]]; then
  LIMIT=$((17 * 1048576))
  server_options=(--max-upload-bytes "$LIMIT")
fi
setup_window_bench "${server_options[@]}"
need_tool xclip
OUT="${BENCH_OUT:-$BENCH_DIR/out}"
mkdir -p "$OUT"

ROWS=()
PROBE_STATUS=""
probe_number=0

# probe NAME BYTES: uploads a package of BYTES from the window (the focus
# on Upload before and after), waits until the request has ended, saves the
# window as upload-limit-NAME.png and sets PROBE_STATUS to the status line.
probe() {
  local name="$1" bytes="$2" file="$WORK/data/$1/package.bin" skip idle=0 last now
  mkdir -p "$(dirname "$file")"
  truncate -s "$bytes" "$file"
  probe_number=$((probe_number + 1))
  page_set_version "limit-$probe_number"
  page_pick_file "$file"
  skip="$(line_count "$WATCH_LOG")"
  page_press_upload >/dev/null
  last="$(tree_cpu_ticks)"
  # Ended: the server moved the files into place, or the app stopped using
  # CPU for 3 s with no request body still arriving.
  local deadline=$(($(date +%s) + 60 + bytes / 8388608)) ended=""
  while (($(date +%s) < deadline)); do
    nap 1
    if has_line_after "$WATCH_LOG" "$skip" ' gone .*\.checksum$'; then ended=1; break; fi
    now="$(tree_cpu_ticks)"
    if [[ "$now" == "$last" ]]; then idle=$((idle + 1)); else idle=0; fi
    last="$now"
    local started finished
    started="$(tail -n +"$((skip + 1))" "$WATCH_LOG" | grep -c ' new .*\.part$' || true)"
    finished="$(tail -n +"$((skip + 1))" "$WATCH_LOG" | grep -c ' gone .*\.part$' || true)"
    if ((idle >= 3 && started == finished)); then ended=1; break; fi
  done
  nap 0.5
  screenshot "$OUT/upload-limit-$name.png"
  [[ -n "$ended" ]] || die "$name: the upload did not end within its bound (see $OUT/upload-limit-$name.png)"
  PROBE_STATUS="$(page_status_text)"
  drop_stored_files
  rm -f "$file"
  note "$name: $bytes bytes: $PROBE_STATUS"
}

# add_row NAME BYTES BODY: the table row of the last probe.
add_row() { ROWS+=("| $1 | $2 | $3 | ${PROBE_STATUS//|/\\|} | upload-limit-$1.png |"); }

prepare_profile ui "$WORK/profile-ui" "$SERVER_URL"
launch_app ui "$WORK/profile-ui"
main_window >/dev/null
wait_page_settled
page_fill_metadata debian 12 bench-limit limit-0
keys Tab Tab   # to Upload, where every probe starts

probe exact-limit "$LIMIT"
pattern='^Upload failed \(413\): .*request body of ([0-9]+) bytes'
if [[ $PROBE_STATUS =~ $pattern ]]; then
  body="${BASH_REMATCH[1]}"
  add_row exact-limit "$LIMIT" "$body"
  fitting=$((LIMIT - (body - LIMIT)))
  probe body-at-limit "$fitting"
  add_row body-at-limit "$fitting" "$LIMIT"
  probe body-over-limit $((fitting + 1))
  add_row body-over-limit $((fitting + 1)) $((LIMIT + 1))
elif [[ $PROBE_STATUS == "Upload succeeded:"* ]]; then
  add_row exact-limit "$LIMIT" "more than $LIMIT"
  probe over-limit $((LIMIT + 1048576))
  add_row over-limit $((LIMIT + 1048576)) "more than $((LIMIT + 1048576))"
else
  add_row exact-limit "$LIMIT" "more than $LIMIT"
  note "a package of exactly the limit ended neither in success nor in the server's 413"
fi
close_app

echo "## Largest upload from the window (server limit $LIMIT bytes; sparse packages; load $(load_average))"
echo "| Probe | package (bytes) | request body (bytes) | status line | screenshot in $OUT |"
echo "|---|---:|---:|---|---|"
printf '%s\n' "${ROWS[@]}"
