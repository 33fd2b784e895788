#!/usr/bin/env bash
# The reference server's list at scale: one package with LIST_RECORDS
# records (default 100,000) beside 20,000 package names of one record each.
# Measures the whole-list request of clients that know no pages, a page of
# 200 with 1 and 16 concurrent clients (wrk), and the filter options
# narrowed by `q`. Baselines in the same run: the same requests for a
# package of 200 records, and the filter options without `q` (all names).
#
# LIST_ENGINES picks the engine pairs, in turn: "folders-sqlite" (the
# default) and "s3-postgres", an S3 store (radosgw) and a PostgreSQL index
# that this script starts with scripts/engines.sh (needs root).
#
# The records go straight into the index, with sqlite3 or psql (a sync of
# 120,000 files takes minutes of the run and measures the sync, not the
# list); the list requests read only the index, so the package files are
# not made.
#
# STOWBENCH_BASELINE_SERVER=path measures another stowbench-server (a build
# of an earlier commit, say) in the same run: each server gets an index of
# its own schema holding the same records, and every request is measured on
# one and then the other, so that both see the same load.
source "$(dirname "$0")/lib/common.sh"
parse_common_args "$@"
bench_init
need_tool wrk
need_tool curl
need_tool sqlite3
need_tool node nodejs

RECORDS="${LIST_RECORDS:-100000}"
NAMES="${LIST_NAMES:-20000}"
WRK_SECONDS=5
if [[ -n "$SMOKE" ]]; then RECORDS=2000; NAMES=500; WRK_SECONDS=1; fi

if [[ ! -x "$SERVER_BIN" || -n "${STOWBENCH_REBUILD:-}" ]]; then
  note "building the reference server (Release) in $BUILD_DIR"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target stowbench-server >/dev/null
fi

servers=("this=$SERVER_BIN")
if [[ -n "${STOWBENCH_BASELINE_SERVER:-}" ]]; then
  [[ -x "$STOWBENCH_BASELINE_SERVER" ]] || die "no executable at STOWBENCH_BASELINE_SERVER"
  servers+=("baseline=$STOWBENCH_BASELINE_SERVER")
fi

LIST_ENGINES="${LIST_ENGINES:-folders-sqlite}"
for engine in $LIST_ENGINES; do
  case "$engine" in
    folders-sqlite | s3-postgres) ;;
    *) die "LIST_ENGINES: unknown engine pair $engine (folders-sqlite, s3-postgres)" ;;
  esac
done
if [[ " $LIST_ENGINES " == *" s3-postgres "* ]]; then
  need_tool psql postgresql-client-15
  ENGINES="$WORK/engines"
  chmod o+x "$WORK" # PostgreSQL runs as its own user below it
  trap 'bash "$REPO_DIR/scripts/engines.sh" stop "$ENGINES" || true; cleanup' EXIT
  note "starting radosgw and PostgreSQL (scripts/engines.sh)"
  bash "$REPO_DIR/scripts/engines.sh" start "$ENGINES"
  # shellcheck source=/dev/null
  source "$ENGINES/engines.env"
fi

# fill_sqlite INDEX: the records, straight into an index new_index made.
fill_sqlite() {
  local index="$1"
  note "inserting $RECORDS records of one package, 200 of another and $NAMES package names with sqlite3"
  # added_at walks back one second a record, so that sort=added and the
  # version order disagree as they would in a real repository.
  sqlite3 "$index" >/dev/null <<SQL
PRAGMA journal_mode = WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $RECORDS)
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', 'big', v, 'big_' || v || '_amd64.deb', 'big_' || v || '_amd64.deb.checksum',
       printf('%064x', i), 1000 + i, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + (i * 7919) % $RECORDS, 'unixepoch')
FROM (SELECT i, (i / 10000) || '.' || (i / 100 % 100) || '.' || (i % 100) AS v FROM n);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 200)
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', 'small', v, 'small_' || v || '_amd64.deb', 'small_' || v || '_amd64.deb.checksum',
       printf('%064x', i), 1000 + i, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + (i * 37) % 200, 'unixepoch')
FROM (SELECT i, '1.' || (i / 10) || '.' || (i % 10) AS v FROM n);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $NAMES)
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', p, '1.0', p || '_1.0_amd64.deb', p || '_1.0_amd64.deb.checksum',
       printf('%064x', i), 1000, '2026-01-01T00:00:00Z'
FROM (SELECT i, printf('name-%05d', i) AS p FROM n);
COMMIT;
SQL
  total="$(sqlite3 "$index" "SELECT count(*) FROM packages")"
  [[ "$total" == "$((RECORDS + 200 + NAMES))" ]] || die "the index holds $total records"
}

# fill_postgres URI: the same records with psql, into a database a first
# start of the server gave its schema. The server's next start gives them
# their version keys.
fill_postgres() {
  local uri="$1"
  note "inserting $RECORDS records of one package, 200 of another and $NAMES package names with psql"
  psql -q -v ON_ERROR_STOP=1 "$uri" >/dev/null <<SQL
BEGIN;
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', 'big', v, 'big_' || v || '_amd64.deb', 'big_' || v || '_amd64.deb.checksum',
       lpad(to_hex(i), 64, '0'), 1000 + i,
       to_char(to_timestamp(1700000000 + (i * 7919) % $RECORDS) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
FROM (SELECT i, (i / 10000) || '.' || (i / 100 % 100) || '.' || (i % 100) AS v
      FROM generate_series(0, $RECORDS - 1) AS i) AS n;
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', 'small', v, 'small_' || v || '_amd64.deb', 'small_' || v || '_amd64.deb.checksum',
       lpad(to_hex(i), 64, '0'), 1000 + i,
       to_char(to_timestamp(1700000000 + (i * 37) % 200) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"')
FROM (SELECT i, '1.' || (i / 10) || '.' || (i % 10) AS v FROM generate_series(0, 199) AS i) AS n;
INSERT INTO packages (os, distro, release, package, version, filename, checksum_filename, sha256, size, added_at)
SELECT 'linux', 'debian', '12', p, '1.0', p || '_1.0_amd64.deb', p || '_1.0_amd64.deb.checksum',
       lpad(to_hex(i), 64, '0'), 1000, '2026-01-01T00:00:00Z'
FROM (SELECT i, 'name-' || lpad(i::text, 5, '0') AS p FROM generate_series(0, $NAMES - 1) AS i) AS n;
COMMIT;
SQL
  total="$(psql -tA "$uri" -c "SELECT count(*) FROM packages")"
  [[ "$total" == "$((RECORDS + 200 + NAMES))" ]] || die "the index holds $total records"
}

# start_list_server ENGINE LABEL BIN: a server of its own index holding the
# records -> base[LABEL].
databases=0
start_list_server() {
  local engine="$1" label="$2" bin="$3" root="$WORK/repo-$1-$2" args=()
  if [[ "$engine" == folders-sqlite ]]; then
    new_index "$root" "$bin"
    fill_sqlite "$INDEX"
  else
    databases=$((databases + 1))
    local database="list_$databases" uri
    psql -q "$STOWBENCH_PG_URI" -c "CREATE DATABASE $database" >/dev/null
    uri="${STOWBENCH_PG_URI/\/postgres\?//$database?}"
    args=(--store "s3://$STOWBENCH_S3_BUCKET/list-$databases-$RANDOM" --s3-endpoint "$STOWBENCH_S3_ENDPOINT"
      --index "$uri")
    start_server_of "$bin" "$root" "stowbench://localhost" "${args[@]}"
    stop_pid "$SERVER_PID"
    fill_postgres "$uri"
    # The planner's statistics, which the server refreshes only after a sync.
    psql -q "$uri" -c "ANALYZE" >/dev/null
  fi
  start_server_of "$bin" "$root" "stowbench://localhost" "${args[@]}"
  base[$label]="http://127.0.0.1:$SERVER_PORT"
  SERVER_PIDS+=("$SERVER_PID")
}

list="/packages?os=linux&distro=debian&release=12"
filters="/packages/filters?os=linux&distro=debian&release=12"

# wrk prints latencies as 812.00us, 1.20ms or 1.05s; all in ms here.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /[0-9]s$/ && v !~ /ms$/) n *= 1000; printf "%.2f\n", n }'; }

# measure_engine ENGINE: every figure for one engine pair, each request on
# every server in turn.
measure_engine() {
  local engine="$1" title entry label bin
  title="$([[ $engine == s3-postgres ]] && echo "S3 (radosgw) + PostgreSQL" || echo "folders + SQLite")"
  declare -gA base=()
  labels=()
  SERVER_PIDS=()
  for entry in "${servers[@]}"; do
    label="${entry%%=*}" bin="${entry#*=}"
    start_list_server "$engine" "$label" "$bin"
    labels+=("$label")
  done

  echo "## List at scale, $title ($RUNS runs after 1 warm-up; load at start $(load_average))"
  echo
  echo "One package of $RECORDS records, a baseline package of 200, and $NAMES package names."
  echo "Servers: ${labels[*]} (each request on one and then the other)."

  echo
  echo "Whole list, as clients that know no pages ask for it (curl, one at a time):"
  echo "| Package | server | bytes | seconds median | min | max | ratio to baseline |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  declare -A whole
  for package in small big; do
    for label in "${labels[@]}"; do
      times=()
      for ((run = 0; run <= RUNS; run++)); do
        read -r code bytes seconds <<<"$(curl -sS -o /dev/null -w '%{http_code} %{size_download} %{time_total}' \
          "${base[$label]}$list&package=$package")"
        [[ "$code" == 200 ]] || die "$label: the whole list of $package answered $code"
        note "$label: whole list of $package run $run: $bytes bytes in $seconds s"
        ((run == 0)) || times+=("$seconds")
      done
      # stats rounds to one decimal; seconds want three.
      read -r med min max <<<"$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }')"
      whole[$package-$label]="$med"
      echo "| $package | $label | $bytes | $med | $min | $max | $(ratio "$med" "${whole[small-$label]}") |"
    done
  done

  # wrk_row LABEL SERVER PATH THREADS CONNECTIONS [SECONDS] -> a table row in
  # ROW; sets ROW_P99. wrk gives up on a request after 2 s unless told; a
  # page of the large package under 16 clients took longer than that.
  wrk_row() {
    local label="$1" server="$2" path="$3" threads="$4" connections="$5" seconds="${6:-$WRK_SECONDS}" out r p50 p99 run
    local rps=() p50s=() p99s=()
    for ((run = 0; run <= RUNS; run++)); do
      out="$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 60s --latency "${base[$server]}$path")"
      if grep -q "Non-2xx" <<<"$out"; then die "wrk got failure answers for $path: $(grep Non-2xx <<<"$out")"; fi
      if grep -q "Socket errors" <<<"$out"; then die "wrk lost requests for $path: $(grep "Socket errors" <<<"$out")"; fi
      r="$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")"
      p50="$(to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")")"
      p99="$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")"
      note "$server: $label, $connections clients, run $run: $r requests/s, p50 $p50 ms, p99 $p99 ms"
      ((run == 0)) && continue
      rps+=("$r"); p50s+=("$p50"); p99s+=("$p99")
    done
    read -r rm _ _ <<<"$(stats "${rps[@]}")"
    read -r lm _ _ <<<"$(stats "${p50s[@]}")"
    read -r pm pn px <<<"$(stats "${p99s[@]}")"
    ROW_P99="$pm"
    ROW="| $label | $server | $connections | $rm | $lm | $pm | $pn | $px"
  }

  # The second page, through the first page's cursor (base64url, safe in a query).
  next_of() {
    curl -sS "$1" | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).next))'
  }

  echo
  echo "A page of 200 (limit=200; wrk, ${WRK_SECONDS} s a run, $((4 * WRK_SECONDS)) s for the large package with 16 clients):"
  echo "| Request | server | clients | requests/s median | p50 ms median | p99 ms median | p99 min | p99 max | p99 ratio to baseline |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
  declare -A after small_p99
  for label in "${labels[@]}"; do after[$label]="$(next_of "${base[$label]}$list&package=big&limit=200")"; done
  for connections in 1 16; do
    threads=$((connections > 1 ? 2 : 1))
    # Enough time for every client's requests to finish a few times over.
    slow=$((connections > 1 ? 4 * WRK_SECONDS : WRK_SECONDS))
    for label in "${labels[@]}"; do
      wrk_row "first page, package of 200 (baseline)" "$label" "$list&package=small&limit=200" "$threads" "$connections"
      small_p99[$label]="$ROW_P99"; echo "$ROW | 1.00 |"
    done
    for request in "first page|" "second page (after=)|after" "first page sort=added|&sort=added"; do
      name="${request%%|*}" extra="${request#*|}"
      for label in "${labels[@]}"; do
        query="$list&package=big&limit=200"
        if [[ "$extra" == after ]]; then query+="&after=${after[$label]}"; else query+="$extra"; fi
        wrk_row "$name, package of $RECORDS" "$label" "$query" "$threads" "$connections" "$slow"
        echo "$ROW | $(ratio "$ROW_P99" "${small_p99[$label]}") |"
      done
    done
  done

  echo
  echo "Filter options over $NAMES package names (wrk, ${WRK_SECONDS} s a run):"
  echo "| Request | server | clients | requests/s median | p50 ms median | p99 ms median | p99 min | p99 max | p99 ratio to baseline |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
  declare -A all_p99
  for connections in 1 16; do
    threads=$((connections > 1 ? 2 : 1))
    for label in "${labels[@]}"; do
      wrk_row "all names (baseline)" "$label" "$filters" "$threads" "$connections"
      all_p99[$label]="$ROW_P99"; echo "$ROW | 1.00 |"
    done
    for request in "q=nam&limit=50" "q=me-1&limit=50" "q=zzz&limit=50"; do
      for label in "${labels[@]}"; do
        wrk_row "$request$([[ $request == q=zzz* ]] && echo " (no match)")" "$label" "$filters&$request" "$threads" "$connections"
        echo "$ROW | $(ratio "$ROW_P99" "${all_p99[$label]}") |"
      done
    done
  done
  echo
  for pid in "${SERVER_PIDS[@]}"; do stop_pid "$pid"; done
}

for engine in $LIST_ENGINES; do measure_engine "$engine"; done
echo
echo "Load at the end: $(load_average)"
