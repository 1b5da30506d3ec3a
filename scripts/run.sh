#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop app; every argument goes to Tovak
# (for example `./scripts/run.sh --demo`, or `--workspace-file PATH`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so Tovak cannot show its window." >&2
    echo "Start it under a virtual X server instead:  xvfb-run -a ./scripts/run.sh $*" >&2
    exit 1
fi
exec build/bin/Tovak "$@"
