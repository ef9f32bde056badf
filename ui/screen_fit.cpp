// SPDX-License-Identifier: MIT
#include "ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
class FitWhenFramed : public QObject {
public:
    explicit FitWhenFramed(QWidget &window)
        : QObject(&window)
        , m_window(window)
        , m_pos(window.pos())
        , m_size(window.size())
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::WindowActivate)
            return false;
        m_window.removeEventFilter(this);
        // Where the window system places windows, the place the program
        // asked for is never kept, so only the size and state tell.
        const bool untouched = (windowSystemPlacesWindows() || m_window.pos() == m_pos) &&
                               m_window.size() == m_size &&
                               m_window.windowState() == Qt::WindowNoState;
        if (untouched)
            fitOnScreen(m_window);
        deleteLater();
        return false;
    }

private:
    QWidget &m_window;
    const QPoint m_pos;
    const QSize m_size;
};
} // namespace

QRect fitIntoArea(const QRect &frame, const QRect &area)
{
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    // Along each axis the nearest place that fits; the two are independent,
    // so together they make the shortest move.
    const int left = std::clamp(frame.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(frame.top(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}

bool windowSystemPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void fitOnScreen(QWidget &window)
{
    const QRect frame = window.frameGeometry();
    if (windowSystemPlacesWindows()) {
        // Where the window is, only the compositor knows (Qt puts every
        // window at its screen's corner): fit its size, never its place.
        const QScreen *screen = window.screen();
        if (!screen)
            return;
        const QSize fitted = frame.size().boundedTo(screen->availableGeometry().size());
        if (fitted != frame.size())
            window.resize(window.size() - (frame.size() - fitted));
        return;
    }
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = window.screen();
    if (!screen)
        return;
    const QRect fitted = fitIntoArea(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    if (window.testAttribute(Qt::WA_WState_Created)) {
        // The window's own geometry leaves out what the window system draws around it.
        const QRect inner = window.geometry();
        window.setGeometry(fitted.adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                           inner.right() - frame.right(),
                                           inner.bottom() - frame.bottom()));
    } else {
        // Not made yet: the frame will be put with its corner where move() says.
        window.resize(fitted.size());
        window.move(fitted.topLeft());
    }
}

void fitOnScreenWhenOpened(QWidget &window)
{
    fitOnScreen(window);
    new FitWhenFramed(window);
}
