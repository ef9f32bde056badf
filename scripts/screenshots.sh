#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Retakes docs/screenshot-client.png and docs/screenshot-server.png from the
# real window on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh xvfb xauth
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-release --target mbwire_screenshots
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    build-release/mbwire_screenshots docs/screenshot-client.png docs/screenshot-server.png
echo "wrote docs/screenshot-client.png docs/screenshot-server.png"
