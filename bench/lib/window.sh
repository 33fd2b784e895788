# shellcheck shell=bash disable=SC2034
# Drives the page in a real window under X with xdotool, the same way for
# the program and for the browser baseline: keyboard focus moves with Tab
# through the page's controls in document order (the selected tab, Server
# URL, Save Endpoint, in the program's window only Access Token, Save Token
# and Forget Token, then OS, Distro, Release, Package Name, Version, Select
# Package File, Upload; the other tab is reached with the arrow keys, not
# Tab). Sourced after common.sh.

WINDOW_TITLE='^Stowbench UI$'
APP_PID=""
APP_MARK=""
APP_KIND=""

# launch_app ui|chromium PROFILE_DIR [PAGE_URL]: starts the program (or the
# browser in app mode on PAGE_URL) with all its state under PROFILE_DIR.
launch_app() {
  local kind="$1" profile="$2" url="${3:-}"
  mkdir -p "$profile/data" "$profile/cache" "$profile/config"
  APP_MARK="$profile"
  APP_KIND="$kind"
  case "$kind" in
    ui|trial)
      local bin="$UI_BIN"
      [[ $kind == trial ]] && bin="${BENCH_TRIAL_UI:?BENCH_TRIAL_UI names the trial build}"
      start_bg env XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" XDG_CONFIG_HOME="$profile/config" \
        "$bin" >>"$profile/stdout.log" 2>&1 ;;
    chromium)
      start_bg env XDG_CACHE_HOME="$profile/cache" XDG_CONFIG_HOME="$profile/config" \
        "$CHROMIUM" --app="$url" --user-data-dir="$profile/chromium" --no-sandbox --disable-gpu --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync --window-size=980,760 \
        >>"$profile/stdout.log" 2>&1 ;;
    *) die "unknown app $kind" ;;
  esac
  APP_PID=$!
}

app_label() {
  case "$1" in
    ui) echo "stowbench-ui" ;;
    chromium) echo "chromium --app" ;;
    *) echo "$1 ($(basename "${BENCH_TRIAL_UI:-}"))" ;;
  esac
}

# Stops the app and anything of its process tree that is left.
close_app() {
  [[ -n "$APP_PID" ]] || return 0
  local rest
  rest="$(process_tree "$APP_PID" "$APP_MARK" | sort -un | grep -vx "$APP_PID" || true)"
  stop_pid "$APP_PID"
  for pid in $rest; do kill -TERM "$pid" 2>/dev/null || true; done
  wait_until 10 tree_gone "$rest" || for pid in $rest; do kill -KILL "$pid" 2>/dev/null || true; done
  APP_PID=""
}
tree_gone() { local pid; for pid in $1; do [[ -e /proc/$pid ]] && return 1; done; return 0; }

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
has_window() { [[ -n "$(visible_window "$1")" ]]; }
no_window() { [[ -z "$(visible_window "$1")" ]]; }

main_window() {
  wait_until 60 has_window "$WINDOW_TITLE" || die "no window titled Stowbench UI within 60 s"
  visible_window "$WINDOW_TITLE"
}

focus_page() {
  local win; win="$(main_window)"
  xdotool windowfocus --sync "$win"
}

keys() { xdotool key --delay 15 "$@"; }
type_text() { xdotool type --delay 3 -- "$1"; }

# From a freshly started page (nothing focused): types URL into Server URL
# and presses Save Endpoint.
page_save_endpoint() {
  focus_page
  keys Tab Tab ctrl+a
  type_text "$1"
  keys Tab Return
}

# The server's token controls that the window shows after Save Endpoint
# (a browser has no keyring to keep a token in, so the page hides them).
token_control_tabs() { [[ $APP_KIND == chromium ]] || echo Tab Tab Tab; }

# From a freshly started page: fills Distro, Release, Package Name and
# Version (OS stays "linux"); leaves the focus on Version.
page_fill_metadata() {
  focus_page
  # shellcheck disable=SC2046
  keys Tab Tab Tab $(token_control_tabs) Tab Tab
  type_text "$1"; keys Tab
  type_text "$2"; keys Tab
  type_text "$3"; keys Tab
  type_text "$4"
}

# With the focus on Upload: replaces the Version text.
page_set_version() {
  keys shift+Tab shift+Tab ctrl+a
  type_text "$1"
}

# With the focus on Version: opens the file picker, chooses PATH by typing
# it into the location field and pressing the dialog's default button, and
# leaves the focus on Select Package File.
page_pick_file() {
  local path="$1" before dialog
  before="$(main_window)"
  keys Tab Return
  wait_until 30 other_window "$before" || die "the file picker did not open"
  dialog="$(other_window_id "$before")"
  xdotool windowfocus --sync "$dialog"
  keys ctrl+l
  type_text "$path"
  # The GTK dialog first completes the typed name; wait until the list shows
  # the folder, then press the default button at the bottom right.
  sleep 0.5
  local geometry w h
  geometry="$(xdotool getwindowgeometry --shell "$dialog")"
  w="$(sed -n 's/^WIDTH=//p' <<<"$geometry")"; h="$(sed -n 's/^HEIGHT=//p' <<<"$geometry")"
  xdotool mousemove --window "$dialog" $((w - 50)) $((h - 24)) click 1
  wait_until 30 window_gone "$dialog" || die "the file picker did not close"
  xdotool mousemove 1590 1190
  focus_page
}
other_window_id() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$1" | tail -1; }
other_window() { [[ -n "$(other_window_id "$1")" ]]; }
window_gone() { ! xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"; }

# Moves the focus to the next control and presses it; prints the time of
# the key press (epoch ms).
tab_and_press() {
  keys Tab
  now_ms
  keys Return
}

# With the focus on Select Package File: presses Upload.
page_press_upload() { tab_and_press; }

# While an upload runs, with the focus still on Upload: presses Cancel,
# the next control while the progress bar shows.
page_press_cancel() { tab_and_press; }

# Prints the status line as a user would copy it: the whole page selected
# and copied (Ctrl+A, Ctrl+C; the focus must not be in a text field), and
# the lines after the "Status" heading, joined by blanks without their
# indentation. Needs xclip. A loaded machine can take a moment to hand
# over the clipboard, so the copy is tried again for up to 5 s.
page_status_text() {
  local text="" attempt
  for attempt in $(seq 10); do
    keys ctrl+a ctrl+c
    nap 0.5
    text="$(xclip -o -selection clipboard 2>/dev/null | awk '
      $0 == "Status" { text = ""; found = 1; next }
      found && NF { sub(/^[ \t]+/, ""); text = text (text == "" ? "" : " ") $0 }
      END { if (found) print text; else exit 1 }')" && break
    text=""
  done
  [[ -n "$text" ]] || note "could not copy the status line from the window"
  echo "$text"
}

# Saves what the window shows, scrolled to the status line, as PNG.
screenshot() {
  local out="$1" win
  win="$(main_window)"
  xdotool windowfocus --sync "$win"
  xwd -silent -id "$win" >"$WORK/shot.xwd" && node "$BENCH_LIB/xwd_to_png.js" "$WORK/shot.xwd" "$out" || note "screenshot failed"
}
