#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; quiet and quick when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libicu-dev libpcre2-dev libzstd-dev
  python3 nodejs npm universal-ctags tmux iproute2 zstd locales
  python3-pygments python3-pyflakes
  qt6-base-dev qt6-svg-dev libgl-dev fonts-noto-cjk fonts-dejavu-core fonts-unifont dbus
  libvterm-dev xvfb xauth
  libzip-dev qt6-image-formats-plugins
)

missing=()
for p in "${packages[@]}"; do
  # nodejs from another source may bring its own npm; count npm as present when the command is.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Our users' locale: the tests run git under it to prove nothing parses its translated texts.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# Outside peers used by the tests (official protocol SDKs), pinned by their lockfiles.
for dir in tests/peers/*/; do
  [ -f "$dir/package-lock.json" ] || continue
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
done

# The agents' ACP adapters at the versions the app pins (Tovak/agents/adapters/<kind>/), installed
# the way the app installs them for the user: the two pinned files, then npm ci without install
# scripts, into .cache/acp-settings/adapters/<kind> (the real-adapter tests read them there).
for kind in claude codex; do
  pinned="Tovak/agents/adapters/$kind"
  target=".cache/acp-settings/adapters/$kind"
  if [ ! -d "$target/node_modules" ] || ! cmp -s "$pinned/package-lock.json" "$target/package-lock.json"; then
    echo "setup: installing the pinned $kind adapter into $target"
    rm -rf "$target"
    mkdir -p "$target"
    chmod 700 .cache/acp-settings .cache/acp-settings/adapters
    cp "$pinned/package.json" "$pinned/package-lock.json" "$target/"
    (cd "$target" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  fi
done
