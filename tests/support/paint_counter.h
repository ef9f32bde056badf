// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

// Counts the paint events a widget gets (a pane's viewport): how often it
// repainted, for tests of when it repaints and benchmarks of how often.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget);
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
