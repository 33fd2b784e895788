#!/usr/bin/env bash
# The upload queue: a folder of packages dropped on the window, from the
# drop to "Queue finished", against a shell loop that does the same one file
# after another (`sha256sum f > f.checksum && curl -F ...` to the same
# server); the peak PSS of the program's whole process tree during a queue
# of 1,000 files of 1 MiB against one file (dropped alone it takes the
# single upload's screen: its form is filled and Upload pressed) and a
# queue of two.
#
# The window is the automation build driven through WebKitWebDriver (the
# drop comes from a separate program through the X server, as in the
# end-to-end tests); the status is read from the page every 100 ms. Every
# run drops a folder of its own: hard links to the same data under new
# package names, so that no row finds its file already stored. The stored
# files are deleted after each run.
#
#   bench/queue.sh [--smoke] [--runs N]
#
# BENCH_QUEUE_PARTS="time memory" (the default) picks the parts to run;
# BENCH_QUEUE_SETS="many 50 8;large 10 256" (NAME COUNT MIB; the default)
# and BENCH_QUEUE_MEMORY="thousand 1000 1;one 1 1;two 2 1" other queues.
# BENCH_QUEUE_TIMELINE=DIR writes there, for each window run, when each
# row changed its state (JSON lines; bench/lib/queue_window.js).
source "$(dirname "$0")/lib/common.sh"
source "$BENCH_LIB/setup.sh"
parse_common_args "$@"
need_tool xdotool
need_tool curl
need_tool dbus-run-session dbus-daemon
need_tool WebKitWebDriver webkit2gtk-driver
bench_init
ensure_build
cmake --build "$BUILD_DIR" -j2 --target stowbench-ui-automation e2e_drag_source >/dev/null
# STOWBENCH_UI_AUTOMATION may name another automation build (a trial).
export STOWBENCH_UI_AUTOMATION="${STOWBENCH_UI_AUTOMATION:-$BUILD_DIR/shell/stowbench-ui-automation}"
export STOWBENCH_DRAG_SOURCE="$BUILD_DIR/tests/e2e/e2e_drag_source"
start_display

REPO_ROOT="$WORK/repository"
start_server "$REPO_ROOT" "stowbench://localhost"
SERVER_URL="http://127.0.0.1:$SERVER_PORT"

# Sets: NAME COUNT MIB. The smoke run keeps the shapes at tiny sizes.
SETS=("many 50 8" "large 10 256")
MEMORY=("thousand 1000 1" "one 1 1" "two 2 1")
if [[ -n "$SMOKE" ]]; then
  SETS=("many 4 1" "large 2 4")
  MEMORY=("thousand 20 1" "one 1 1" "two 2 1")
fi
[[ -n "${BENCH_QUEUE_SETS:-}" ]] && IFS=';' read -r -a SETS <<<"$BENCH_QUEUE_SETS"
[[ -n "${BENCH_QUEUE_MEMORY:-}" ]] && IFS=';' read -r -a MEMORY <<<"$BENCH_QUEUE_MEMORY"

DATA="$WORK/data"
# data_for NAME COUNT MIB: COUNT files of random bytes, made once.
data_for() {
  local i
  for ((i = 1; i <= $2; i++)); do make_file "$DATA/$1/$i.bin" "$3"; done
}
make_file() {
  [[ -f "$1" ]] && return
  mkdir -p "$(dirname "$1")"
  head -c "$(($2 * 1048576))" /dev/urandom >"$1"
}
# folder_for NAME COUNT TAG: a fresh folder of hard links named as windows
# packages of their own, q<TAG>f<i>-1.0-win64.zip; prints its path.
folder_for() {
  local dir="$WORK/drop-$3" i
  mkdir -p "$dir"
  for ((i = 1; i <= $2; i++)); do ln "$DATA/$1/$i.bin" "$dir/q$3f$i-1.0-win64.zip"; done
  echo "$dir"
}

# window_queue FOLDER COUNT: one queue in a fresh window; prints its JSON
# line.
window_queue() {
  local out timeline=()
  [[ -n "${BENCH_QUEUE_TIMELINE:-}" ]] && timeline=("$BENCH_QUEUE_TIMELINE/queue-$tag.jsonl")
  # In a session bus of its own, as on a desktop: without one every look-up
  # of the server's token tries to start a bus first (tens of ms a request).
  # The bus's own services may print too: the JSON line is the last.
  local log="$WORK/queue-window-$tag.err"
  out="$(dbus-run-session -- node "$BENCH_LIB/queue_window.js" "$SERVER_URL" "$1" "$2" "${timeline[@]}" 2>"$log" |
    tail -n 1)" ||
    die "the window's queue of $1 failed: $(tail -n 20 "$log")"
  echo "$out"
}
json_field() { node -e 'const v = JSON.parse(process.argv[1])[process.argv[2]]; console.log(v);' "$1" "$2"; }

# curl_loop FOLDER: the shell way, one file after another.
curl_loop() {
  local f name code
  for f in "$1"/*.zip; do
    name="$(basename "$f")"
    code="$(cd "$1" && sha256sum "$name" >"$name.checksum" &&
      curl -sS -o "$WORK/curl.out" -w '%{http_code}' \
        -F os=windows -F "package=${name%-1.0-win64.zip}" -F version=1.0 \
        -F "file=@$name" -F "checksum_file=@$name.checksum;type=text/plain" \
        -F "filename=$name" -F "checksum_filename=$name.checksum" "$SERVER_URL/packages/upload")"
    [[ "$code" == 201 ]] || die "curl upload answered $code: $(cat "$WORK/curl.out")"
  done
}

tag=0
next_tag() { tag=$((tag + 1)); }
PARTS=" ${BENCH_QUEUE_PARTS:-time memory} "
[[ $PARTS == *" time "* ]] || SETS=()
[[ $PARTS == *" memory "* ]] || MEMORY=()

declare -A UI CURL
for set in "${SETS[@]}"; do
  read -r name count mib <<<"$set"
  data_for "$name" "$count" "$mib"
  for ((run = 0; run <= RUNS; run++)); do
    next_tag; dir="$(folder_for "$name" "$count" "$tag")"
    line="$(window_queue "$dir" "$count")"
    ui_ms="$(json_field "$line" ms)"
    open_ms="$(json_field "$line" openMs)"
    [[ "$(json_field "$line" status)" == "Queue finished: $count stored, 0 already stored, 0 failed." ]] ||
      die "$name: the window said $(json_field "$line" status)"
    drop_stored_files; rm -rf "$dir"
    next_tag; dir="$(folder_for "$name" "$count" "$tag")"
    t0="$(now_ms)"; curl_loop "$dir"; curl_ms="$(ms_between "$t0" "$(now_ms)")"
    drop_stored_files; rm -rf "$dir"
    note "$name run $run: window $ui_ms ms (the queue open after $open_ms ms), sha256sum + curl $curl_ms ms"
    ((run == 0)) && continue
    UI[$name]+="$ui_ms "
    CURL[$name]+="$curl_ms "
  done
done

declare -A PEAK BEFORE
for set in "${MEMORY[@]}"; do
  read -r name count mib <<<"$set"
  data_for "$name" "$count" "$mib"
  for ((run = 0; run <= RUNS; run++)); do
    next_tag; dir="$(folder_for "$name" "$count" "$tag")"
    line="$(window_queue "$dir" "$count")"
    status="$(json_field "$line" status)"
    [[ "$status" == "Queue finished: $count stored, 0 already stored, 0 failed." ||
      ($count == 1 && "$status" == "Upload succeeded:"*) ]] || die "$name: the window said $status"
    drop_stored_files; rm -rf "$dir"
    note "$name run $run: before $(json_field "$line" beforeKiB) KiB, peak $(json_field "$line" peakKiB) KiB, $(json_field "$line" ms) ms"
    ((run == 0)) && continue
    PEAK[$name]+="$(($(json_field "$line" peakKiB) / 1024)) "
    BEFORE[$name]+="$(($(json_field "$line" beforeKiB) / 1024)) "
  done
done

echo "## Upload queue: drop on the window to \"Queue finished\" (ms, $RUNS runs after 1 warm-up; load $(load_average))"
echo "| Queue | window median | min | max | sha256sum + curl loop median | min | max | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for set in "${SETS[@]}"; do
  read -r name count mib <<<"$set"
  read -r um un ux <<<"$(stats ${UI[$name]})"
  read -r cm cn cx <<<"$(stats ${CURL[$name]})"
  echo "| $count × $mib MiB | $um | $un | $ux | $cm | $cn | $cx | $(ratio "$um" "$cm") |"
done
echo
echo "## Peak PSS of the program's process tree during a queue (MiB, medians)"
# The goal compares with one file; without a run of one, the first queue
# named is the base.
base=""
[[ -n "${PEAK[one]:-}" ]] && read -r base _ <<<"$(stats ${PEAK[one]})"
echo "| Queue | before the drop | peak | over one file |"
echo "|---|---:|---:|---:|"
for set in "${MEMORY[@]}"; do
  read -r name count mib <<<"$set"
  read -r bm _ <<<"$(stats ${BEFORE[$name]})"
  read -r pm pn px <<<"$(stats ${PEAK[$name]})"
  echo "| $count × $mib MiB | $bm | $pm (min $pn, max $px) | $([[ -n "$base" ]] && awk -v a="$pm" -v b="$base" 'BEGIN { printf "%+.1f", a - b }') |"
done
