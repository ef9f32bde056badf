// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QStyle>

class QScrollBar;

// Where a part of a scroll bar (its handle, groove, arrows) is, as the bar's
// own style places it for the bar as it stands: where a mouse would press.
QRect scrollBarPart(QScrollBar *bar, QStyle::SubControl part);
