#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds mbwire (Release) and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-release --target mbwire
exec build-release/mbwire
