// SPDX-License-Identifier: MIT
// Where every control sits: a table drawn for a font 13 pixels high, scaled
// with the window's font.
#include "ui/main_window.h"

#include "log/view/log_view.h"
#include "ui/labeled_edit.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {
constexpr double kDesignTextHeight = 13.0;
constexpr int kDesignClientWidth = 540;
constexpr int kDesignClientHeight = 247;
} // namespace

double MainWindow::layoutScale() const
{
    // The layout was drawn for a font 13 pixels high; a font that runs wider
    // than that one scales by its width instead, so every caption still fits
    // beside its control.
    const QFontMetrics metrics(font());
    double scale = metrics.height() / kDesignTextHeight;
    for (const auto &[label, designWidth] :
         {std::pair{statusLabel, 30}, {portLabel, 18}, {frameLabel, 19}})
        scale = std::max(scale, metrics.horizontalAdvance(label->text()) / double(designWidth));
    return scale;
}

void MainWindow::placeControls()
{
    const double scale = layoutScale();
    auto px = [scale](int v) { return int(v * scale + 0.5); };
    auto place = [&px](QWidget *w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    // A label takes the size of its caption; only its top-left corner is placed.
    auto placeLabel = [&px](QLabel *label, int left, int top) {
        label->move(px(left), px(top));
        label->adjustSize();
    };

    resize(px(kDesignClientWidth), px(kDesignClientHeight));

    placeLabel(ipLabel, 8, 32);
    placeLabel(portLabel, 152, 32);
    placeLabel(frameLabel, 8, 112);
    placeLabel(statusLabel, 8, 80);
    place(ipEdit, 40, 24, 97, 21);
    place(portEdit, 184, 24, 41, 21);
    place(connectButton, 152, 72, 73, 25);
    place(frameEdit, 40, 112, 273, 21);
    place(sendButton, 232, 152, 81, 25);
    place(trafficLog, 328, 16, 201, 217);
    place(disconnectButton, 240, 72, 73, 25);
    place(modeFrame, 24, 144, 81, 89);
    place(clientModeButton, 32, 168, 65, 17);
    place(serverModeButton, 32, 200, 57, 17);
    place(statusEdit, 40, 72, 89, 21);
    place(clearButton, 240, 24, 75, 25);
    place(sendModeBox, 128, 144, 89, 89);
    place(manualButton, 8, 24, 73, 17);
    place(autoButton, 8, 56, 65, 17);
    place(cycleEdit, 232, 208, 81, 21);
    placeLabel(cycleEdit->editLabel(), 232, 192);
    // The frame is drawn behind the mode buttons, which are not its children.
    modeFrame->lower();
}

void MainWindow::changeEvent(QEvent *event)
{
    // A new font (a theme or DPI change) scales the whole layout with it;
    // the font set while the controls are being made changes nothing yet.
    if (event->type() == QEvent::FontChange && m_controlsPlaced)
        placeControls();
    QWidget::changeEvent(event);
}
