# shellcheck shell=bash disable=SC2034
# The shared setting of the window benchmarks: one X display, one
# reference server that admits both the program's page origin and the
# browser baseline's, the page files served for the browser, a recording
# proxy in front of the server, and a watcher on the server's incoming
# folder. Sourced after common.sh and window.sh.

# setup_window_bench [SERVER OPTION...]: sets SERVER_URL, RECORDER_URL,
# PAGE_URL, RECORD_LOG, WATCH_LOG and REPO_ROOT; the options go to the
# reference server (a --max-upload-bytes of its own, say).
setup_window_bench() {
  need_tool xdotool
  need_tool xwd x11-apps
  need_tool node nodejs
  [[ -x "$CHROMIUM" ]] || die "no browser at $CHROMIUM (Debian package chromium)"
  ensure_build
  start_display
  note "display $DISPLAY"

  start_port_helper "$WORK/static.port" "$BENCH_LIB/static_server.js" "$REPO_DIR/frontend" "$WORK/static.port"
  local static_port="$NODE_PORT"
  PAGE_URL="http://stowbench.localhost:$static_port/"

  REPO_ROOT="$WORK/repository"
  start_server "$REPO_ROOT" "stowbench://localhost" --allow-origin "http://stowbench.localhost:$static_port" "$@"
  SERVER_URL="http://127.0.0.1:$SERVER_PORT"

  RECORD_LOG="$WORK/requests.log"
  : >"$RECORD_LOG"
  start_port_helper "$WORK/recorder.port" "$BENCH_LIB/recorder.js" "$SERVER_PORT" "$WORK/recorder.port" "$RECORD_LOG"
  RECORDER_URL="http://127.0.0.1:$NODE_PORT"

  WATCH_LOG="$WORK/incoming.log"
  start_bg node "$BENCH_LIB/watch_dir.js" "$REPO_ROOT/.stowbench/incoming" >"$WATCH_LOG"
  wait_until 20 grep -q watching "$WATCH_LOG" || die "the folder watcher did not start"
}

# prepare_profile ui|chromium PROFILE ENDPOINT: a first start in which the
# page saves ENDPOINT; it doubles as the warm-up of the app's files. Keys
# typed while a loaded machine is still building the page can go astray, so
# the save is checked in the profile's storage on disk and retried.
prepare_profile() {
  local kind="$1" profile="$2" endpoint="$3" attempt
  for attempt in 1 2 3; do
    launch_app "$kind" "$profile" "$PAGE_URL"
    main_window >/dev/null
    wait_page_settled
    page_save_endpoint "$endpoint"
    if wait_until 20 profile_holds "$profile" "$endpoint"; then
      close_app
      return 0
    fi
    note "$kind: the saved endpoint did not reach the profile (attempt $attempt)"
    close_app
  done
  die "$kind: could not save the endpoint in its profile"
}

# Whether any file of the profile holds TEXT, as bytes (Chromium) or as
# UTF-16LE (WebKit's local storage).
profile_holds() {
  local utf16="" c
  for ((c = 0; c < ${#2}; c++)); do utf16+="$(printf '\\x%02x\\x00' "'${2:c:1}")"; done
  grep -rqaF -- "$2" "$1" 2>/dev/null || grep -rqaP -- "$utf16" "$1" 2>/dev/null
}

# Waits until the app's processes have used no CPU for half a second: the
# page has been built and its start-up work is done (bounded: 30 s).
wait_page_settled() {
  local last now quiet=0 deadline=$(( $(date +%s) + 30 ))
  sleep 0.5
  last="$(tree_cpu_ticks)"
  while (( $(date +%s) < deadline )); do
    sleep 0.25
    now="$(tree_cpu_ticks)"
    if [[ "$now" == "$last" ]]; then quiet=$((quiet + 1)); else quiet=0; fi
    last="$now"
    (( quiet >= 2 )) && return 0
  done
  note "the app did not settle within 30 s; going on"
}

tree_cpu_ticks() {
  local total=0 pid t
  for pid in $(process_tree "$APP_PID" "$APP_MARK" | sort -un); do
    t="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }' || true)"
    total=$((total + ${t:-0}))
  done
  echo "$total"
}

line_count() { wc -l <"$1" | tr -d ' '; }

# first_line_after LOG SKIP PATTERN: the first line after SKIP lines that
# matches the extended regular expression PATTERN.
first_line_after() { tail -n +"$(($2 + 1))" "$1" | grep -E -m1 -- "$3"; }
has_line_after() { first_line_after "$@" >/dev/null; }

# wait_ready SKIP: waits for the page's start-up request at the recorder
# and prints its arrival time (epoch ms).
wait_ready() {
  local line
  line="$(wait_log_line "$RECORD_LOG" "$1" ' GET /packages/filters\?$' 60)" ||
    die "the page made no start-up request to the recorder within 60 s"
  echo "${line%% *}"
}

# wait_upload_end SKIP SECONDS: waits until the server has moved a received
# upload into place and prints when (epoch ms).
wait_upload_end() {
  local line
  line="$(wait_log_line "$WATCH_LOG" "$1" ' gone .*\.checksum$' "$2")" || return 1
  echo "${line%% *}"
}

# Drops the stored packages (the index keeps its records) so that large
# runs do not fill the disk.
drop_stored_files() { rm -rf "$REPO_ROOT/linux" "$REPO_ROOT/windows"; }

# make_package PATH MIB: a file of random bytes, made once.
make_package() {
  [[ -f "$1" && $(stat -c %s "$1") -eq $(($2 * 1048576)) ]] && return
  mkdir -p "$(dirname "$1")"
  head -c "$(($2 * 1048576))" /dev/urandom >"$1.tmp" && mv "$1.tmp" "$1"
}

ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f\n", b - a }'; }
# ms_passed_since STAMP MS: whether MS ms have passed since STAMP (epoch ms
# as now_ms prints it); builtins only, for polling.
ms_passed_since() { local stamp="${1/./}"; ((${EPOCHREALTIME/./} - stamp >= $2 * 1000)); }
