#!/usr/bin/env bash
# The reference server beyond one machine: uploads per second and MiB/s with
# 1, 4 and 16 concurrent clients, for the default (folders + SQLite) and for
# an S3 object store (Ceph's radosgw) + PostgreSQL with one and with two
# server instances sharing them. The engines start on loopback for this
# script only (scripts/engines.sh). Ratios are against the default measured
# in the same run.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
need_tool node nodejs
need_tool psql postgresql-client-15

if [[ ! -x "$SERVER_BIN" || -n "${STOWBENCH_REBUILD:-}" ]]; then
  note "building a Release server in $BUILD_DIR"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target stowbench-server >/dev/null
fi

ENGINES="$WORK/engines"
chmod o+x "$WORK"  # PostgreSQL runs as its own user below it
trap 'bash "$REPO_DIR/scripts/engines.sh" stop "$ENGINES" || true; cleanup' EXIT
engines_start=${EPOCHREALTIME/./}
bash "$REPO_DIR/scripts/engines.sh" start "$ENGINES"
note "engines ready in $(( (${EPOCHREALTIME/./} - engines_start) / 1000000 )) s"
# shellcheck source=/dev/null
source "$ENGINES/engines.env"

CONCURRENCY=(1 4 16)
# size in MiB and uploads per run
SIZES=("1 64" "32 8")
if [[ -n "$SMOKE" ]]; then SIZES=("1 8"); fi
SETUPS=("default|folders + SQLite, 1 server" "s3pg1|S3 + PostgreSQL, 1 server" "s3pg2|S3 + PostgreSQL, 2 servers")

mkdir -p "$WORK/data"
for entry in "${SIZES[@]}"; do
  read -r mib _ <<<"$entry"
  head -c $((mib << 20)) /dev/urandom >"$WORK/data/load-${mib}m.bin"
done

setup_number=0
# start_setup NAME -> BASES (comma-separated server URLs) and SETUP_PIDS
start_setup() {
  local name="$1" ports=() instances=1 args=()
  setup_number=$((setup_number + 1))
  SETUP_PIDS=()
  if [[ "$name" != default ]]; then
    local database="bench_$setup_number"
    psql -q "$STOWBENCH_PG_URI" -c "CREATE DATABASE $database" >/dev/null
    args=(--store "s3://$STOWBENCH_S3_BUCKET/bench-$setup_number-$RANDOM" --s3-endpoint "$STOWBENCH_S3_ENDPOINT"
      --index "${STOWBENCH_PG_URI/\/postgres\?//$database?}")
    [[ "$name" == s3pg2 ]] && instances=2
  fi
  for ((i = 1; i <= instances; i++)); do
    start_server "$WORK/root-$setup_number-$i" "stowbench://localhost" "${args[@]}"
    ports+=("http://127.0.0.1:$SERVER_PORT")
    SETUP_PIDS+=("$SERVER_PID")
  done
  BASES="$(IFS=,; echo "${ports[*]}")"
}

declare -A RATE
echo "## Reference server with a shared store and index ($RUNS runs after 1 warm-up; load at start $(load_average))"
echo
for entry in "${SETUPS[@]}"; do
  name="${entry%%|*}"
  for size_entry in "${SIZES[@]}"; do
    read -r mib uploads <<<"$size_entry"
    for c in "${CONCURRENCY[@]}"; do
      start_setup "$name"
      rates=()
      for ((run = 0; run <= RUNS; run++)); do
        read -r rate seconds failures <<<"$(node "$BENCH_LIB/upload_load.js" "$BASES" "$c" "$uploads" \
          "$WORK/data/load-${mib}m.bin" "c$c.r$run")"
        ((failures == 0)) || die "$failures of $uploads uploads failed ($name, $mib MiB, $c clients)"
        note "$name $mib MiB, $c clients, run $run: $rate uploads/s ($seconds s)"
        # The client rounds its rate to one decimal; large packages need more.
        ((run == 0)) || rates+=("$(awk -v n="$uploads" -v s="$seconds" 'BEGIN { printf "%.3f\n", n / s }')")
      done
      for pid in "${SETUP_PIDS[@]}"; do stop_pid "$pid"; done
      read -r med _ _ <<<"$(stats "${rates[@]}")"
      RATE["$name.$mib.$c"]="$med"
    done
  done
done

for size_entry in "${SIZES[@]}"; do
  read -r mib uploads <<<"$size_entry"
  echo "Uploads of a $mib MiB package, $uploads per run (medians):"
  echo "| Store and index | Clients | uploads/s | MiB/s | vs. default |"
  echo "|---|---:|---:|---:|---:|"
  for entry in "${SETUPS[@]}"; do
    name="${entry%%|*}"
    for c in "${CONCURRENCY[@]}"; do
      rate="${RATE[$name.$mib.$c]}"
      base="${RATE[default.$mib.$c]}"
      awk -v label="${entry#*|}" -v c="$c" -v r="$rate" -v m="$mib" -v b="$base" \
        'BEGIN { printf "| %s | %d | %.2f | %.1f | %.2f |\n", label, c, r, r * m, r / b }'
    done
  done
  echo
done
echo "Load at the end: $(load_average)"
