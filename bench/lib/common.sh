# shellcheck shell=bash disable=SC2034
# Shared helpers of the benchmark scripts; sourced, never run.
# Every process started here is recorded and stopped on exit, every wait is
# bounded, and all traffic stays on 127.0.0.1.

set -Eeuo pipefail
trap 'echo "error: ${BASH_SOURCE[0]:-bash}:$LINENO: $BASH_COMMAND failed" >&2' ERR

BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REPO_DIR="$(cd "$BENCH_DIR/.." && pwd)"
BENCH_LIB="$BENCH_DIR/lib"
BUILD_DIR="${STOWBENCH_BUILD_DIR:-$REPO_DIR/build-bench}"
CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"
# STOWBENCH_UI runs another copy of the program (a trial build, a wrapper).
UI_BIN="${STOWBENCH_UI:-$BUILD_DIR/shell/stowbench-ui}"
SERVER_BIN="$BUILD_DIR/server/stowbench-server"

STARTED_PIDS=()
WORK=""

die() { echo "error: $*" >&2; exit 1; }
note() { echo "# $*" >&2; }

cleanup() {
  local pid
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    pid="${STARTED_PIDS[i]}"
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${STARTED_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [[ -n "$WORK" && -d "$WORK" && -z "${BENCH_KEEP:-}" ]]; then rm -rf "$WORK"; fi
}

bench_init() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/stowbench-bench.XXXXXX")"
  mkfifo "$WORK/nap"
  exec {NAP_FD}<>"$WORK/nap"
  trap cleanup EXIT
  trap 'exit 130' INT TERM
}

# Starts a command in the background (in its own session, so that its
# whole process tree can be found again) and records its pid in $!.
start_bg() {
  setsid "$@" &
  STARTED_PIDS+=("$!")
}

forget_pid() {
  local keep=() pid
  for pid in "${STARTED_PIDS[@]}"; do [[ "$pid" == "$1" ]] || keep+=("$pid"); done
  STARTED_PIDS=("${keep[@]}")
}

# Stops one process we started, politely first.
stop_pid() {
  local pid="$1"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  forget_pid "$pid"
}

# The waits below run while the apps are being timed on a machine with few
# cores, so they poll without starting processes of their own where they
# can: bash's clock, and a nap that is a read with a time-out on a pipe that
# never carries data.
NAP_FD=""
nap() {
  if [[ -z "$NAP_FD" ]]; then sleep "$1"; return; fi
  read -r -t "$1" -u "$NAP_FD" _ || true
}

# wait_until SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds.
wait_until() {
  local limit="$1"; shift
  local now=${EPOCHREALTIME/./}
  local deadline=$(( now + limit * 1000000 ))
  until "$@"; do
    now=${EPOCHREALTIME/./}
    (( now < deadline )) || return 1
    nap 0.05
  done
}

# wait_log_line LOG SKIP REGEX SECONDS: follows LOG and prints the first
# line after its first SKIP lines that matches the extended REGEX.
wait_log_line() {
  local log="$1" skip="$2" pattern="$3" limit="$4" fd part="" line="" count=0
  local now=${EPOCHREALTIME/./}
  local deadline=$(( now + limit * 1000000 ))
  exec {fd}<"$log"
  while :; do
    if IFS= read -r -u "$fd" part; then
      line+="$part"
      count=$((count + 1))
      if (( count > skip )) && [[ $line =~ $pattern ]]; then
        exec {fd}<&-
        printf '%s\n' "$line"
        return 0
      fi
      line=""
    else
      # End of the file so far; keep a half-written line for the next read.
      line+="$part"
      now=${EPOCHREALTIME/./}
      if (( now >= deadline )); then exec {fd}<&-; return 1; fi
      nap 0.02
    fi
  done
}

# Wall-clock time in ms with three decimals, like the helpers' time stamps.
# ms_stamp sets MS_STAMP to the same without starting a subshell.
MS_STAMP=""
ms_stamp() { local t=$EPOCHREALTIME; local us=${t#*.}; MS_STAMP="${t%.*}${us:0:3}.${us:3:3}"; }
now_ms() { ms_stamp; echo "$MS_STAMP"; }

file_nonempty() { [[ -s "$1" ]]; }

need_tool() {
  local tool="$1" package="${2:-$1}"
  command -v "$tool" >/dev/null && return 0
  note "installing $package (needs apt-get)"
  if [[ $(id -u) -eq 0 ]]; then apt-get install -y -q "$package" >/dev/null; else sudo apt-get install -y -q "$package" >/dev/null; fi
  command -v "$tool" >/dev/null || die "$tool is missing; install the Debian package $package"
}

ensure_build() {
  if [[ -x "$UI_BIN" && -x "$SERVER_BIN" && -z "${STOWBENCH_REBUILD:-}" ]]; then return; fi
  note "building a Release build in $BUILD_DIR"
  cmake -S "$REPO_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target stowbench-ui stowbench-server >/dev/null
}

# start_server ROOT ORIGIN [MORE OPTIONS] -> sets SERVER_PORT and SERVER_PID.
start_server() { start_server_of "$SERVER_BIN" "$@"; }

# start_server_of BIN ROOT ORIGIN [MORE OPTIONS]: the same with another
# stowbench-server (a build of an earlier commit, say).
start_server_of() {
  local bin="$1" root="$2" origin="$3" out="$WORK/server.$RANDOM.out"
  shift 3
  mkdir -p "$root"
  start_bg "$bin" --root "$root" --listen 127.0.0.1:0 --allow-origin "$origin" "$@" >"$out" 2>&1
  SERVER_PID=$!
  wait_until 20 grep -q "listening on" "$out" || die "the reference server $bin did not start: $(cat "$out")"
  SERVER_PORT="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$out")"
}

# new_index ROOT [BIN] -> sets INDEX: a first start of the server on ROOT
# makes its index with the server's own schema, which a benchmark then fills
# with sqlite3 while the server is stopped again.
new_index() {
  start_server_of "${2:-$SERVER_BIN}" "$1" "stowbench://localhost"
  stop_pid "$SERVER_PID"
  INDEX="$1/.stowbench/index.sqlite3"
  [[ -f "$INDEX" ]] || die "the server made no index at $INDEX"
}

# start_port_helper PORT_FILE SCRIPT ARGS...: starts a node helper that
# writes its port to PORT_FILE -> NODE_PORT.
start_port_helper() {
  local port_file="$1"; shift
  start_bg node "$@"
  wait_until 20 file_nonempty "$port_file" || die "helper $* did not start"
  NODE_PORT="$(cat "$port_file")"
}

# Own X server on a free display, for as long as the script runs.
start_display() {
  if [[ -n "${BENCH_DISPLAY:-}" ]]; then export DISPLAY="$BENCH_DISPLAY"; return; fi
  local fd_file="$WORK/display"
  start_bg Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp 9>"$fd_file"
  wait_until 20 file_nonempty "$fd_file" || die "Xvfb did not start"
  local number
  number="$(tr -d '[:space:]' <"$fd_file")"
  export DISPLAY=":$number"
}

# Pids of a process, its descendants, the members of its session, and
# every process whose command line mentions MARK (a profile folder), which
# catches helpers that detach themselves.
process_tree() {
  local root="$1" mark="${2:-}"
  local sid; sid="$(ps -o sid= -p "$root" 2>/dev/null | tr -d ' ')"
  ps -e -o pid=,ppid=,sid= | awk -v root="$root" -v sid="$sid" '
    { pid[NR] = $1; ppid[NR] = $2; s[NR] = $3 }
    END {
      keep[root] = 1
      for (changed = 1; changed; ) {
        changed = 0
        for (i = 1; i <= NR; i++) if (!(pid[i] in keep) && ((ppid[i] in keep) || (sid != "" && s[i] == sid))) { keep[pid[i]] = 1; changed = 1 }
      }
      for (p in keep) print p
    }'
  if [[ -n "$mark" ]]; then
    grep -lsF -- "$mark" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 || true
  fi
}

# Sum of PSS in KiB over a process tree (see process_tree).
pss_kib() {
  local pids
  mapfile -t pids < <(process_tree "$@" | sort -un)
  sum_pss "${pids[@]}"
  echo "$PSS_SUM"
}

# sum_pss PID...: sets PSS_SUM to the sum of their PSS in KiB and
# PSS_ANON_SUM to that of their anonymous memory, the part that other
# programs mapping the same libraries do not move (a process that has gone
# counts 0). Shell builtins only, so that sample_pss can call it often
# without starting processes that compete with the app.
PSS_SUM=0
PSS_ANON_SUM=0
sum_pss() {
  local pid key value rest
  PSS_SUM=0 PSS_ANON_SUM=0
  for pid in "$@"; do
    { while read -r key value rest; do
        case "$key" in
          Pss:) PSS_SUM=$((PSS_SUM + value)) ;;
          Pss_Anon:) PSS_ANON_SUM=$((PSS_ANON_SUM + value)); break ;;
        esac
      done <"/proc/$pid/smaps_rollup"; } 2>/dev/null || true
  done
}

# start_pss_sampler OUT SECONDS ROOT [MARK]: samples the PSS of each
# process of ROOT's tree every SECONDS until stop_pss_sampler OUT, as
# "<epoch ms> <pid> <PSS KiB> <anonymous KiB>" lines in OUT (a last line
# of zeros when a process ends). Each process has a sampler of its own: on
# a busy machine one read of smaps_rollup can take 100 ms while the app
# works, so a single loop over the tree would fall behind. The tree is
# looked up again every second to catch new processes. Sets SAMPLER_PID.
start_pss_sampler() {
  local out="$1"
  rm -f "$out.stop"
  : >"$out"
  sample_tree_pss "$@" &
  SAMPLER_PID=$!
  STARTED_PIDS+=("$SAMPLER_PID")
}

stop_pss_sampler() {
  touch "$1.stop"
  local sampler="$SAMPLER_PID"
  wait_until 10 tree_done "$sampler" || note "the memory sampler did not stop within 10 s"
  stop_pid "$sampler"
}
tree_done() { ! kill -0 "$1" 2>/dev/null; }

sample_tree_pss() {
  local out="$1" interval="$2" pid known=" "
  shift 2
  # Ahead of the app on a busy machine, so that no sample comes late.
  renice -n -10 -p "$BASHPID" >/dev/null 2>&1 || note "the memory sampler runs at normal priority (renice needs root)"
  until [[ -e $out.stop ]]; do
    for pid in $(process_tree "$@" | sort -un); do
      [[ $known == *" $pid "* ]] && continue
      known+="$pid "
      sample_process_pss "$out" "$interval" "$pid" &
    done
    nap 1
  done
  wait
}

# The samples keep to a fixed beat; sum_pss reads only /proc.
sample_process_pss() {
  local out="$1" pid="$3" interval_us next now pause
  interval_us="$(awk -v s="$2" 'BEGIN { printf "%d", s * 1000000 }')"
  next=${EPOCHREALTIME/./}
  while [[ ! -e $out.stop && -e /proc/$pid ]]; do
    sum_pss "$pid"
    ms_stamp
    printf '%s %s %s %s\n' "$MS_STAMP" "$pid" "$PSS_SUM" "$PSS_ANON_SUM" >>"$out"
    next=$((next + interval_us))
    now=${EPOCHREALTIME/./}
    if ((next > now)); then
      printf -v pause '0.%06d' $((next - now))
      nap "$pause"
    else
      next=$now
    fi
  done
  if [[ ! -e /proc/$pid ]]; then
    ms_stamp
    printf '%s %s 0 0\n' "$MS_STAMP" "$pid" >>"$out"
  fi
}

# summarize_pss OUT FROM TO: "peak count gap before peak_anon before_anon
# late gaps" of the samples of start_pss_sampler between FROM and TO (epoch
# ms): the peak sum over the tree (KiB), the samples per process, the
# longest gap between two samples of one process (ms), the sum at FROM, the
# same two sums of anonymous memory, and how many of the gaps between
# samples exceeded 200 ms, of how many.
summarize_pss() {
  sort -n "$1" | awk -v from="$2" -v to="$3" '
    function sums() { total = 0; anon = 0; for (p in pss) { total += pss[p]; anon += an[p] } }
    $1 > to { exit }
    $1 > from && !started { started = 1; sums(); before = total; before_anon = anon; peak = total; peak_anon = anon }
    {
      if (started && ($2 in last)) {
        gaps++
        if ($1 - last[$2] > gap) gap = $1 - last[$2]
        if ($1 - last[$2] > 200) late++
      }
      if (started) count[$2]++
      last[$2] = $1; pss[$2] = $3; an[$2] = $4
      if (started) { sums(); if (total > peak) peak = total; if (anon > peak_anon) peak_anon = anon }
    }
    END {
      if (!started) { sums(); before = peak = total; before_anon = peak_anon = anon }
      n = 0; c = 0
      for (p in count) if (count[p] > 1) { n++; c += count[p] }
      printf "%d %d %.0f %d %d %d %d %d\n", peak, n ? c / n : 0, gap, before, peak_anon, before_anon, late, gaps
    }'
}

# CPU time (ms) used so far by each process of a tree, summed by process
# name: "<name> <ms>" lines.
cpu_by_name() {
  local pid hz; hz="$(getconf CLK_TCK)"
  for pid in $(process_tree "$@" | sort -un); do
    [[ -r /proc/$pid/stat ]] || continue
    # The name in stat may hold blanks; the fields after its ")" do not.
    printf '%s %s\n' "$(tr ' ' '_' <"/proc/$pid/comm" 2>/dev/null || echo gone)" \
      "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk -v hz="$hz" '{ print ($12 + $13) * 1000 / hz }')"
  done | awk 'NF == 2 { ms[$1] += $2 } END { for (n in ms) print n, ms[n] }' | sort
}

# PSS (KiB) of each process of a tree, summed by process name, split into
# anonymous memory, file mappings (libraries, fonts) and shared memory:
# "<name> <pss> <anon> <file> <shmem>" lines.
pss_by_name() {
  local pid
  for pid in $(process_tree "$@" | sort -un); do
    [[ -r /proc/$pid/smaps_rollup ]] || continue
    awk -v name="$(tr ' ' '_' <"/proc/$pid/comm" 2>/dev/null || echo gone)" '
      $1 == "Pss:" { p = $2 } $1 == "Pss_Anon:" { a = $2 } $1 == "Pss_File:" { f = $2 } $1 == "Pss_Shmem:" { s = $2 }
      END { if (p != "") print name, p, a + 0, f + 0, s + 0 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true
  done | awk '{ p[$1] += $2; a[$1] += $3; f[$1] += $4; s[$1] += $5 } END { for (n in p) print n, p[n], a[n], f[n], s[n] }' | sort
}

process_count() {
  local pid count=0
  for pid in $(process_tree "$@" | sort -un); do
    if [[ -e /proc/$pid ]]; then count=$((count + 1)); fi
  done
  echo "$count"
}

# stats VALUE...: "median min max" (median of an even count: mean of the two middle values).
stats() {
  printf '%s\n' "$@" | awk 'NF' | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a n/a n/a"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/ || b == 0) print "n/a"; else printf "%.2f\n", a / b }'; }

# BENCH_APPS="ui" leaves the browser out; "ui trial" compares the program
# with a trial build named by BENCH_TRIAL_UI, run for run.
APPS="${BENCH_APPS:-ui chromium}"

# Parses the common options: --smoke (tiny sizes, one run) and --runs N.
RUNS=5
SMOKE=""
parse_common_args() {
  while (($#)); do
    case "$1" in
      --smoke) SMOKE=1; RUNS=1 ;;
      --runs) RUNS="$2"; shift ;;
      --runs=*) RUNS="${1#--runs=}" ;;
      -h|--help) echo "usage: $(basename "$0") [--smoke] [--runs N]"; exit 0 ;;
      *) die "unknown option $1" ;;
    esac
    shift
  done
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }
