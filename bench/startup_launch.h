// SPDX-License-Identifier: MIT
#pragma once

// One start of a program, watched from outside as a user meets it: the time
// from its start until its main window is shown, the processor time it had
// until then, and its peak resident memory. One source per platform: on
// Linux a virtual X display of its own (Xvfb) watched with Xlib
// (startup_launch_x11.cpp); on Windows the desktop the benchmark runs on,
// watched with Win32 (startup_launch_win.cpp).

#include <cmath>
#include <memory>
#include <string>

struct Launch {
    double mapMs = NAN;
    double cpuMs = NAN;
    double peakRssMb = NAN;
};

class LaunchDisplay {
public:
    LaunchDisplay();
    ~LaunchDisplay();
    LaunchDisplay(const LaunchDisplay &) = delete;
    LaunchDisplay &operator=(const LaunchDisplay &) = delete;

    // Makes the display ready; false, with *error saying why, when it cannot be.
    bool open(std::string *error);
    // Where the programs are shown, for the first lines of the output.
    std::string description() const;

    // Starts the program as is (no argument, no variable of its own), waits
    // up to 20 s until a window titled `title` is shown, lets the program run
    // one second more (the window paints and settles, as a user meets it),
    // then ends it. mapMs is NaN when no such window came.
    Launch launch(const std::string &program, const std::string &title);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
