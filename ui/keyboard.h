// SPDX-License-Identifier: MIT
#pragma once

class QButtonGroup;
class QPushButton;

// Makes the checked button of an exclusive group its only tab stop, in both
// directions, and keeps it so whichever button gets checked or focused. On
// its own, Qt narrows a group to one tab stop only once one of its buttons
// has had the focus, and then to the focused button rather than the checked
// one: until then Tab and Shift+Tab stop on every button of the group.
void keepTabStopOnChecked(QButtonGroup &group);

// Lets Enter and Return press the button while it has the focus, as Space
// does. The button gets no default role for it: Enter pressed anywhere else
// does not reach it.
void pressOnEnter(QPushButton &button);
