#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the background terminal service in the
# foreground on the user's default socket (settings folder run/pty.sock).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
config="${XDG_CONFIG_HOME:-$HOME/.config}/Tovak"
run="$config/run"
mkdir -p "$run" && chmod 700 "$config" "$run"
echo "tovak-pty: listening on $run/pty.sock (it ends by itself after 10 s without sessions or clients; Ctrl-C stops it)"
exec build/bin/tovak-pty serve --socket "$run/pty.sock" --run-directory "$run"
