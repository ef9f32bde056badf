// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

class QWidget;

// Where a window's outer rectangle goes so that it lies within `area`: where
// it is when it fits; otherwise moved by the least distance that makes it
// fit, and cut to the area's width or height only where it is larger.
QRect fitIntoArea(const QRect &frame, const QRect &area);

// Whether the window system, not the program, decides where windows go
// (Wayland): there a program's move() is ignored and it never learns where
// its window is.
bool windowSystemPlacesWindows();

// Fits a top-level window into the available geometry of its screen, by its
// outer frame as far as the window system has made it known. Where the window
// system places windows, only the size is fitted: the window is shrunk to the
// screen where it is larger, and never moved.
void fitOnScreen(QWidget &window);

// Fits the window now, and once more when it is first activated: by then the
// window system has framed it, so the fit counts the frame too. The second
// fit is left out when the window was moved, resized or maximised meanwhile.
void fitOnScreenWhenOpened(QWidget &window);
