// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The frame layout explained on one read and one write example; the traffic
// log starts with it. Each of its lines is followed by a line break.
QString logHelpText();
