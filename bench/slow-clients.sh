#!/usr/bin/env bash
# The reference server under slow clients: 200 connections send request
# heads one byte a second for 60 s while a list request and a 1 MiB upload
# are timed every two seconds. Prints how fast the normal requests were
# answered and when the server dropped the slow connections.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
ensure_build
need_tool node nodejs

SLOW=200
SECONDS_UNDER_LOAD=60
if [[ -n "$SMOKE" ]]; then SLOW=20; SECONDS_UNDER_LOAD=12; fi

# Each slow connection is a descriptor on both sides.
ulimit -n 4096 2>/dev/null || true
root="$WORK/slow"
start_server "$root" "stowbench://localhost"
echo "## Reference server under slow clients (load at start $(load_average))"
echo
node "$BENCH_LIB/slow_clients.js" "http://127.0.0.1:$SERVER_PORT" "$SLOW" "$SECONDS_UNDER_LOAD"
stop_pid "$SERVER_PID"
