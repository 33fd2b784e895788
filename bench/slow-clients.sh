#!/usr/bin/env bash
# The reference server under slow clients: 200 connections send request
# heads one byte a second for 60 s while a list request and a 1 MiB upload
# are timed every two seconds; then 5 uploads send their head and a part of
# their body and go silent. Prints how fast the normal requests were
# answered, when the server dropped the slow connections and the silent
# uploads (about 60 s after their last byte), and whether it kept their
# unfinished files. Takes about two and a half minutes.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
ensure_build
need_tool node nodejs

SLOW=200
SECONDS_UNDER_LOAD=60
STALLED=5
if [[ -n "$SMOKE" ]]; then SLOW=20; SECONDS_UNDER_LOAD=12; STALLED=2; fi

# Each slow connection is a descriptor on both sides.
ulimit -n 4096 2>/dev/null || true
root="$WORK/slow"
start_server "$root" "stowbench://localhost"
echo "## Reference server under slow clients (load at start $(load_average))"
echo
# Bounded by the script: the silent uploads are given up 75 s after their last byte.
node "$BENCH_LIB/slow_clients.js" "http://127.0.0.1:$SERVER_PORT" "$SLOW" "$SECONDS_UNDER_LOAD" "$STALLED" "$root"
stop_pid "$SERVER_PID"
