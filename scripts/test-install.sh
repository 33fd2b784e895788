#!/usr/bin/env bash
# Installs the Debian packages on this machine as a user would, starts the
# installed server as its systemd unit does, opens the installed program in
# a virtual display and checks its window and its first request to the
# server, then purges both packages and checks that nothing is left.
#
# Changes the machine (apt-get install and purge): needs root or sudo. Safe
# to run again; a run that stops half-way purges on its way out. Builds the
# packages into build/packages first when they are not there.
set -euo pipefail
cd "$(dirname "$0")/.."

# Under a virtual display of its own, so no real desktop is touched.
if [ -z "${STOWBENCH_INSTALL_TEST_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" env STOWBENCH_INSTALL_TEST_DISPLAY=1 bash "$0" "$@"
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
packages=(stowbench-ui stowbench-server stowbench-cli)
app_id=com.hovar.stowbenchui
state_dir=/var/lib/stowbench-server
arch=$(dpkg --print-architecture)
passed=0
failed=0

not() { ! "$@"; }

check() {  # check DESCRIPTION COMMAND...: one line of the result
  if "${@:2}"; then
    echo "ok: $1"
    passed=$((passed + 1))
  else
    echo "FAILED: $1" >&2
    failed=$((failed + 1))
  fi
}

package_status() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }
installed() { [ "$(package_status "$1")" = "install ok installed" ]; }
# Anything dpkg still knows of, configuration files included.
known() { local status; status=$(package_status "$1"); [ -n "$status" ] && [[ $status != *not-installed ]]; }

purge() {
  local present=()
  for p in "${packages[@]}"; do
    if known "$p"; then present+=("$p"); fi
  done
  if [ ${#present[@]} -gt 0 ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${present[@]}" >/dev/null
  fi
}

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    $sudo kill -- "-$pid" 2>/dev/null || $sudo kill "$pid" 2>/dev/null || true
  done
  purge
  rm -rf "$work"
}
trap cleanup EXIT

# Packages from an earlier, interrupted run go first.
purge

debs=()
for p in "${packages[@]}"; do
  debs+=("build/packages/${p}_"*"_${arch}.deb")
done
if ! ls "${debs[@]}" >/dev/null 2>&1; then
  (cd build && cpack -G DEB -B packages >/dev/null)
  debs=()
  for p in "${packages[@]}"; do
    debs+=("build/packages/${p}_"*"_${arch}.deb")
  done
fi
echo "Installing ${debs[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]/#/./}" >/dev/null

for p in "${packages[@]}"; do
  check "$p is installed" installed "$p"
  dpkg -L "$p" >"$work/$p.files"
  echo "--- dpkg -L $p"
  cat "$work/$p.files"
done

version=$(dpkg-query -W -f='${Version}' stowbench-ui)
check "stowbench-ui --version names the package version" \
  test "$(/usr/bin/stowbench-ui --version)" = "stowbench-ui $version"
check "stowbench-server --version names the package version" \
  test "$(/usr/bin/stowbench-server --version)" = "stowbench-server $(dpkg-query -W -f='${Version}' stowbench-server)"
check "stowbench --version names the package version" \
  test "$(/usr/bin/stowbench --version)" = "stowbench $(dpkg-query -W -f='${Version}' stowbench-cli)"
check "the command's bash completion is installed" \
  grep -q '^/usr/share/bash-completion/completions/stowbench$' "$work/stowbench-cli.files"
check "stowbench --help runs from the installed package" \
  sh -c '/usr/bin/stowbench --help | grep -q "^Usage: stowbench SUBCOMMAND"'
# As a login shell on this machine gets it: bash-completion loads a
# command's completion by its name the first time it is asked for.
completion_found() {
  mkdir -p "$work/bash-home"
  HOME="$work/bash-home" bash -lic '__load_completion stowbench && complete -p stowbench' 2>/dev/null |
    grep -q ' -F _stowbench stowbench$'
}
check "bash finds the installed completion of stowbench" completion_found

unit=$(dpkg -L stowbench-server | grep '/systemd/system/stowbench-server\.service$')
if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify accepts the unit" systemd-analyze verify "$unit"
fi

listening() { (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; }
check "nothing listens on 127.0.0.1:8080 before the server starts" not listening

# Watch the loopback traffic, to see the page's first request arrive.
capture="$work/capture.txt"
$sudo tcpdump -i lo -n -l -A -s 0 'tcp port 8080' >"$capture" 2>"$work/tcpdump.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q 'listening on' "$work/tcpdump.err" && break
  sleep 0.1
done

if [ -d /run/systemd/system ]; then
  $sudo systemctl start stowbench-server.service
else
  # No systemd here (a container, CI): the unit's own command line, as the
  # unprivileged user of its own it would get, in the state folder systemd
  # would make. Variables of the optional environment file are unset.
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  read -ra command <<<"$exec_start"
  server_command=()
  for word in "${command[@]}"; do
    [[ $word == \$* ]] || server_command+=("$word")
  done
  $sudo install -d -o nobody -g nogroup -m 0700 "$state_dir"
  $sudo setsid setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs -- \
    "${server_command[@]}" >"$work/server.log" 2>&1 &
  pids+=($!)
fi
for _ in $(seq 100); do
  listening && break
  sleep 0.1
done
check "the installed server listens on 127.0.0.1:8080" listening

# The program from its installed place, with a profile of its own.
mkdir -p "$work/home"
HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  XDG_CONFIG_HOME="$work/home/config" setsid /usr/bin/stowbench-ui >"$work/ui.log" 2>&1 &
ui_pid=$!
pids+=("$ui_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$ui_pid" 2>/dev/null | head -n 1 || true)
check "the installed program opens a window" test -n "$window"
if [ -n "$window" ]; then
  check "the window class is the identifier" \
    test "$(xprop -id "$window" WM_CLASS)" = "WM_CLASS(STRING) = \"$app_id\", \"$app_id\""
  check "the window title is \"Stowbench UI\"" \
    test "$(xprop -id "$window" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "Stowbench UI"'
  # The embedded icon is 128 pixels wide; only the theme has a larger one.
  # grep -c reads to the end: with -q, xprop could die of SIGPIPE and fail
  # the pipeline.
  window_icon() { [ "$(xprop -len 100000000 -id "$window" _NET_WM_ICON | grep -c 'Icon (256 x 256)')" -gt 0 ]; }
  check "the window icon comes from the icon theme" window_icon
fi

request_seen() {
  grep -q 'GET /packages/filters?' "$capture" && grep -q 'Origin: stowbench://localhost' "$capture" &&
    grep -q 'HTTP/1.1 200' "$capture"
}
for _ in $(seq 600); do
  request_seen && break
  sleep 0.1
done
check "the page's start-up request reached the installed server and was answered" request_seen

for pid in "${pids[@]}"; do
  $sudo kill -- "-$pid" 2>/dev/null || $sudo kill "$pid" 2>/dev/null || true
done
if [ -d /run/systemd/system ]; then
  $sudo systemctl stop stowbench-server.service
fi
pids=()
wait 2>/dev/null || true

purge
for p in "${packages[@]}"; do
  check "$p is purged" not known "$p"
  left=$(while read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
  done <"$work/$p.files")
  check "no file of $p is left${left:+: $left}" test -z "$left"
done
check "the server's state folder is gone" test ! -e "$state_dir" -a ! -e "/var/lib/private/stowbench-server"

if [ "$failed" -ne 0 ]; then
  for log in server ui; do
    [ ! -s "$work/$log.log" ] || sed "s/^/$log: /" "$work/$log.log" >&2
  done
fi
echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
