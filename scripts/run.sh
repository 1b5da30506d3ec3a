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
echo "tovak-pty: listening on $run/pty.sock (Ctrl-C to stop)"
exec build/bin/tovak-pty serve --socket "$run/pty.sock" --run-directory "$run"
