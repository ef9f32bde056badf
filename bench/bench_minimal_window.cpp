// SPDX-License-Identifier: MIT
// What the start-up benchmark compares against: the least a Qt Widgets program
// does to put a window of mbwire's size on screen, and (built with
// MBWIRE_BENCH_WITH_TEXT) the same window showing one line of text, which
// brings in the font machinery that any window with text needs.

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
#ifdef MBWIRE_BENCH_WITH_TEXT
    window.setWindowTitle(QStringLiteral("mbwire bench minimal window with text"));
    auto *label = new QLabel(QStringLiteral("Modbus/TCP"), &window);
    label->move(8, 8);
#else
    window.setWindowTitle(QStringLiteral("mbwire bench minimal window"));
#endif
    window.resize(540, 247);
    window.show();
    return QApplication::exec();
}
