// SPDX-License-Identifier: MIT
// Benchmark 2: a device floods the client.
//
// A peer on 127.0.0.1 (its own thread, blocking socket) writes 10 MB in
// 1 000-byte writes to the real window's client, connected with the real
// Connect click. Timed from the peer's first write until the last byte has
// been logged; then the log must hold every byte exactly once, in order. While
// the flood runs, a 0 ms timer measures the longest gap between two passes of
// the event loop, and a second thread's stamped events how long input would
// wait. Against it, in the same run and pair by pair, the rate of benchmark 1
// for lines of that shape with a repaint per line: appendLogLine on trafficLog and
// appendPlainText on an identical pane.

#include "bench_support.h"

#include "log/help_text.h"
#include "log/traffic_log.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <cstdio>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace bench;

namespace {

const QString kReceivePrefix = QStringLiteral("-Receive-  ");
constexpr int kChunk = 1000;

// The flood's bytes: a pseudo-random sequence, so that a lost, repeated or
// reordered chunk cannot go unnoticed.
std::vector<std::uint8_t> floodBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 0x12345678u;
    for (auto &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    return bytes;
}

// Lines shaped like the flood's: the receive prefix and 1 000 bytes in hex.
QStringList chunkLines(int count)
{
    const std::vector<std::uint8_t> bytes = floodBytes(std::size_t(count) * kChunk);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(kReceivePrefix +
                     formatHexDump(bytes.data() + std::size_t(i) * kChunk, kChunk));
    return lines;
}

double paintedAppendRate(QPlainTextEdit &log, bool product, const QStringList &lines)
{
    log.clear();
    QCoreApplication::processEvents();
    const std::int64_t start = nowNs();
    for (const QString &line : lines) {
        if (product)
            appendLogLine(log, line);
        else
            log.appendPlainText(line);
        QCoreApplication::processEvents();
    }
    return double(lines.size()) / (double(nowNs() - start) / 1e9);
}

struct FloodResult {
    double seconds = 0;
    double chunksPerSecond = 0;
    double longestLoopGapMs = 0;
    double longestInputWaitMs = 0;
};

FloodResult flood(MainWindow &form, const std::vector<std::uint8_t> &bytes)
{
    FloodResult result;
    quint16 port = 0;
    const int listener = listenLoopback(&port);
    check(listener >= 0, QStringLiteral("the peer listens"));
    std::atomic<std::int64_t> firstWrite{0};
    std::atomic<bool> release{false};
    std::atomic<bool> sentAll{false};
    std::thread peer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        firstWrite = nowNs();
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk)
            ok =
                writeFully(fd, bytes.data() + at, std::min<std::size_t>(kChunk, bytes.size() - at));
        sentAll = ok;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
    });

    form.onClearClicked();
    QTextDocument *doc = form.trafficLog->document();
    // Counts the logged bytes as lines complete, in O(1) per line: the text
    // itself is checked after the run.
    std::size_t logged = 0;
    std::int64_t lastLogged = 0;
    QTextBlock seen;
    QEventLoop done;
    const auto connection = QObject::connect(doc, &QTextDocument::blockCountChanged, [&] {
        QTextBlock b = seen.isValid() ? seen.next() : doc->firstBlock();
        for (; b.isValid() && b != doc->lastBlock(); b = b.next()) {
            seen = b;
            const int length = b.length() - 1;
            if (length >= kReceivePrefix.size() && b.text().startsWith(kReceivePrefix))
                logged += std::size_t(length - kReceivePrefix.size()) / 3;
        }
        if (logged >= bytes.size() && lastLogged == 0) {
            lastLogged = nowNs();
            done.quit();
        }
    });

    LoopGapMeter gaps;
    InputLatencyMeter input;
    gaps.start();
    input.start();
    check(connectClient(form, port), QStringLiteral("the client connects"));
    QTimer::singleShot(120000, &done, &QEventLoop::quit);
    if (lastLogged == 0)
        done.exec();
    gaps.stop();
    input.stop();
    QObject::disconnect(connection);

    check(lastLogged != 0, QStringLiteral("every byte was logged within two minutes (%1 of %2)")
                               .arg(logged)
                               .arg(bytes.size()));
    check(sentAll, QStringLiteral("the peer wrote every byte"));
    result.seconds = double(lastLogged - firstWrite) / 1e9;
    result.chunksPerSecond = double(bytes.size()) / kChunk / result.seconds;
    result.longestLoopGapMs = gaps.longestGapMs();
    result.longestInputWaitMs = input.longestMs();

    // The log, line by line: the connection's events, then OnRead and a receive
    // line for each read, holding the bytes once each and in order.
    QStringList lines;
    for (QTextBlock b = doc->firstBlock(); b.isValid() && b != doc->lastBlock(); b = b.next())
        lines.append(b.text());
    check(lines.size() >= 3 && lines[0] == QLatin1String("OnConnecting") &&
              lines[1] == QLatin1String("OnConnect") && lines[2] == QLatin1String("OnWrite"),
          QStringLiteral("the log starts with the connection's events (nothing gave way)"));
    QByteArray received;
    received.reserve(qsizetype(bytes.size()));
    int reads = 0;
    bool pairs = true;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        if (!lines[i].startsWith(kReceivePrefix))
            continue;
        ++reads;
        pairs = pairs && lines[i - 1] == QLatin1String("OnRead");
        received += QByteArray::fromHex(lines[i].mid(kReceivePrefix.size()).toLatin1());
    }
    check(pairs, QStringLiteral("each receive line follows an OnRead line"));
    check(received.size() == qsizetype(bytes.size()) &&
              std::equal(bytes.begin(), bytes.end(),
                         reinterpret_cast<const std::uint8_t *>(received.constData())),
          QStringLiteral("the log holds every byte exactly once, in order (%1 of %2 bytes)")
              .arg(received.size())
              .arg(bytes.size()));
    std::printf("    %d reads, %.1f bytes per read\n", reads, double(received.size()) / reads);

    release = true;
    peer.join();
    ::close(listener);
    QTest::mouseClick(form.disconnectButton, Qt::LeftButton);
    waitUntil([&] { return form.statusEdit->text() == QLatin1String("Disconnected"); }, 5000);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool brief = shortMode(argc, argv);
    const int repeats = brief ? 1 : 3;
    const std::size_t floodSize = brief ? 200 * 1000 : 10 * 1000 * 1000;
    const int referenceLines = brief ? 50 : 1000;

    MainWindow form;
    form.move(0, 0);
    QWidget rawWindow;
    rawWindow.setFont(form.font());
    rawWindow.resize(form.size());
    rawWindow.move(0, form.height() + 40);
    auto *raw = new QPlainTextEdit(&rawWindow);
    SetupTrafficLog(*raw);
    raw->setFont(form.trafficLog->font());
    raw->setGeometry(form.trafficLog->geometry());
    showAndWait(form);
    showAndWait(rawWindow);
    std::printf("platform %s, %zu bytes in %d-byte writes, %d repeats%s\n",
                qPrintable(QGuiApplication::platformName()), floodSize, kChunk, repeats,
                brief ? " (short mode)" : "");

    const std::vector<std::uint8_t> bytes = floodBytes(floodSize);
    const QStringList reference = chunkLines(referenceLines);
    QList<double> seconds, rate, rawRate, productRate, vsRaw, vsProduct, gap, input;
    for (int r = 0; r < repeats; ++r) {
        const double rawLines = paintedAppendRate(*raw, false, reference);
        raw->clear();
        const double productLines = paintedAppendRate(*form.trafficLog, true, reference);
        const FloodResult f = flood(form, bytes);
        seconds.append(f.seconds);
        rate.append(double(floodSize) / f.seconds / 1e6);
        rawRate.append(rawLines);
        productRate.append(productLines);
        vsRaw.append(f.chunksPerSecond / rawLines);
        vsProduct.append(f.chunksPerSecond / productLines);
        gap.append(f.longestLoopGapMs);
        input.append(f.longestInputWaitMs);
        std::printf("  run %d: %.2f s, %.0f chunks/s; painted 3011-ch lines: appendPlainText "
                    "%.0f/s, AppendLogLine %.0f/s; longest loop gap %.1f ms, input wait %.1f ms\n",
                    r + 1, f.seconds, f.chunksPerSecond, rawLines, productLines, f.longestLoopGapMs,
                    f.longestInputWaitMs);
        std::fflush(stdout);
    }

    const QString bench = QStringLiteral("2 receive flood");
    const QString size = QStringLiteral("%1 MB").arg(double(floodSize) / 1e6);
    row(bench, size + ": time to the last byte logged, s", num(median(seconds), 2));
    row(bench, size + ": rate, MB/s", num(median(rate), 2));
    row(bench, QStringLiteral("reference: painted 3011-ch lines, appendPlainText, lines/s"),
        num(median(rawRate), 0));
    row(bench, QStringLiteral("reference: painted 3011-ch lines, AppendLogLine, lines/s"),
        num(median(productRate), 0));
    row(bench, QStringLiteral("1000-byte chunks/s against appendPlainText lines/s"),
        num(median(vsRaw), 3), QStringLiteral(">= 0.8"), verdict(median(vsRaw) >= 0.8));
    row(bench, QStringLiteral("1000-byte chunks/s against AppendLogLine lines/s"),
        num(median(vsProduct), 3), QStringLiteral(">= 0.8"), verdict(median(vsProduct) >= 0.8));
    row(bench, QStringLiteral("longest gap between event-loop passes, ms"), num(median(gap), 1));
    row(bench, QStringLiteral("longest wait of a posted (input) event, ms"), num(median(input), 1));
    return exitCode();
}
