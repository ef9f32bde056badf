// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

class QGroupBox;
class QRadioButton;

// Makes screen readers read each of `buttons` with the title of `frame`, the
// group box drawn around them, as they read buttons that sit inside a group
// box ("Mode. Client. selected radio button").
//
// Qt names the group of a button by the group box it is a child of. Buttons
// that are only drawn over a frame, as siblings of it, stand alone for
// assistive technology; these get an accessible of their own, which is Qt's
// radio button with one more relation: the frame is their label (AT-SPI's
// "labelled by", which Orca reads as the name of a radio group). The frame
// must outlive the buttons, as a sibling made before them does.
void labelButtonsByFrame(QGroupBox &frame, const QList<QRadioButton *> &buttons);
