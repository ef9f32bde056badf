#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Starts Orca, Debian's screen reader, for a test: with the settings in a
# directory of the test's own, the speech server of silent_speech.py, and a
# debug log written line by line, so that the test can read what Orca says
# while it runs.
#
#   orca_launcher.py SETTINGS_DIR DEBUG_LOG
#
# Orca's own entry point (/usr/bin/orca) refuses to start while any other
# process of the user is named "orca" and renames itself to "orca", so that
# "orca --replace" elsewhere would kill it; this launcher does neither, and
# parallel runs leave each other alone. SIGINT ends Orca cleanly: Orca's main
# loop runs Python only when something happens, so a timer wakes it five
# times a second to let the signal handler run.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gi.repository import GLib  # noqa: E402
from orca import debug  # noqa: E402


def main():
    settings_dir, log_path = sys.argv[1], sys.argv[2]
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(log_path, "w", buffering=1)

    from orca import orca

    manager = orca.getSettingsManager()
    if not manager:
        print("orca_launcher: Orca has no settings manager", file=sys.stderr)
        return 1
    manager.activate(settings_dir, {})
    sys.path.insert(0, manager.getPrefsDir())

    GLib.timeout_add(200, lambda: True)
    return orca.main()


if __name__ == "__main__":
    sys.exit(main())
