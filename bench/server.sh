#!/usr/bin/env bash
# The reference server alone: uploads per second of 1 MiB packages with 1,
# 4 and 16 concurrent clients (a small load client of our own that sends the
# page's nine-part form), and requests per second with their p99 latency
# for the list and filter requests over 10,000 records (wrk).
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
ensure_build
need_tool node nodejs
need_tool wrk
need_tool curl

CONCURRENCY=(1 4 16)
UPLOADS=100
RECORDS=10000
WRK_SECONDS=5
if [[ -n "$SMOKE" ]]; then UPLOADS=8; RECORDS=1000; WRK_SECONDS=1; fi

package="$WORK/data/load-1m.bin"
mkdir -p "$WORK/data"
head -c 1048576 /dev/urandom >"$package"

echo "## Reference server ($RUNS runs after 1 warm-up; load at start $(load_average))"
echo
echo "Uploads of a 1 MiB package, $UPLOADS per run:"
echo "| Concurrent clients | uploads/s median | min | max |"
echo "|---:|---:|---:|---:|"
for c in "${CONCURRENCY[@]}"; do
  root="$WORK/uploads-$c"
  start_server "$root" "stowbench://localhost"
  rates=()
  for ((run = 0; run <= RUNS; run++)); do
    read -r rate seconds failures <<<"$(node "$BENCH_LIB/upload_load.js" "http://127.0.0.1:$SERVER_PORT" "$c" "$UPLOADS" "$package" "c$c.r$run")"
    ((failures == 0)) || die "$failures of $UPLOADS uploads failed with $c clients"
    rm -rf "$root/linux"
    note "$c clients run $run: $rate uploads/s ($seconds s)"
    ((run == 0)) || rates+=("$rate")
  done
  stop_pid "$SERVER_PID"
  rm -rf "$root"
  read -r med min max <<<"$(stats "${rates[@]}")"
  echo "| $c | $med | $min | $max |"
done

root="$WORK/records"
node "$BENCH_LIB/make_records.js" "$root" "$RECORDS" >/dev/null
start_server "$root" "stowbench://localhost"
base="http://127.0.0.1:$SERVER_PORT"
inserted="$(curl -sS -X POST "$base/packages/sync" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).inserted_packages))')"
[[ "$inserted" == "$RECORDS" ]] || die "the sync indexed $inserted records, expected $RECORDS"

# wrk prints latencies as 812.00us, 1.20ms or 1.05s; all in ms here.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /[0-9]s$/ && v !~ /ms$/) n *= 1000; printf "%.2f\n", n }'; }

echo
echo "Reads over $RECORDS records (wrk, 2 threads, 16 connections, ${WRK_SECONDS} s per run):"
echo "| Request | requests/s median | min | max | p99 ms median | min | max |"
echo "|---|---:|---:|---:|---:|---:|---:|"
REQUESTS=(
  "filters, nothing chosen|/packages/filters?"
  "filters, os+distro+release chosen|/packages/filters?os=linux&distro=distro1&release=12"
  "list of one package|/packages?os=linux&package=package-7&distro=distro1&release=12"
)
for entry in "${REQUESTS[@]}"; do
  label="${entry%%|*}"; path="${entry#*|}"
  rps=(); p99=()
  for ((run = 0; run <= RUNS; run++)); do
    out="$(wrk -t2 -c16 -d"${WRK_SECONDS}s" --latency "$base$path")"
    if grep -q "Non-2xx" <<<"$out"; then die "wrk got failure answers for $path: $(grep Non-2xx <<<"$out")"; fi
    r="$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")"
    l="$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")"
    note "$label run $run: $r requests/s, p99 $l ms"
    ((run == 0)) && continue
    rps+=("$r"); p99+=("$l")
  done
  read -r rm rn rx <<<"$(stats "${rps[@]}")"
  read -r lm ln lx <<<"$(stats "${p99[@]}")"
  echo "| $label | $rm | $rn | $rx | $lm | $ln | $lx |"
done
echo
echo "Load at the end: $(load_average)"
