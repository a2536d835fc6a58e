#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked Secret Service and a
# throw-away HOME, so tests never touch the user's own keyring.
set -euo pipefail
home=$(mktemp -d -t corvalendix-keyring-XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export CORVALENDIX_TEST_KEYRING=1
dbus-run-session -- bash -c '
  printf "corvalendix-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' bash "$@"
