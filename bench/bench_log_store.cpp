// SPDX-License-Identifier: MIT
// The traffic log's store on its own (log/store/), without a window ("log store"
// in the table).
//
// Appends a day and then a week of a 10 ms cycle with a device that answers
// (three lines a tick: the send line and "OnRead" through append(), the
// receive line written straight into the store as the receive path does),
// once with a device that always answers the same and once with one whose
// register counts up every tick. Reports the append cost per line, the rate
// in the last tenth of the day against the first, the memory per line, the
// compression ratio, random reads (checked against the generator), a jump to
// the top, keystrokes in the middle, character offsets, clear() on the week,
// lines of 3 000 characters, a pasted 100 MB text and a 100 MB line. Then the
// codec table behind the choice of chunk size and zstd level.
//
// --short: a few thousand ticks instead of a day and no week; checks only.

#include "bench_support.h"

#include "frame/hex_dump.h"
#include "log/store/log_store.h"

#include <zdict.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

using namespace bench;

namespace {

const QString kBench = QStringLiteral("log store");
constexpr std::int64_t kTicksPerDay = 100LL * 3600 * 24;

const std::string kSend = "-Send-       00 00 00 00 00 06 FE 03 00 00 00 01";
const std::string kOnRead = "OnRead";
const std::string kReceive = "-Receive-  ";

// The log of a 10 ms cycle reading one holding register.
struct Cycle {
    bool counting = false; // the register counts up every tick

    void reply(std::int64_t tick, std::uint8_t (&bytes)[11]) const
    {
        const std::uint16_t value = counting ? std::uint16_t(tick) : 0;
        const std::uint8_t frame[11] = {
            0, 0, 0, 0, 0, 5, 0xFE, 3, 2, std::uint8_t(value >> 8), std::uint8_t(value)};
        std::memcpy(bytes, frame, sizeof frame);
    }

    std::string line(std::int64_t index) const
    {
        switch (index % 3) {
        case 0:
            return kSend;
        case 1:
            return kOnRead;
        default: {
            std::uint8_t bytes[11];
            reply(index / 3, bytes);
            char text[64];
            char *end = writeHexDump(text, bytes, 11);
            return kReceive + std::string(text, end);
        }
        }
    }

    void appendTick(LogStore &store, std::int64_t tick) const
    {
        store.append(std::string_view(kSend.data(), kSend.size()));
        store.append("\n");
        store.append("OnRead\n");
        std::uint8_t bytes[11];
        reply(tick, bytes);
        char *const start = store.beginAppend(kReceive.size() + hexDumpSize(11) + 1);
        char *to = start;
        std::memcpy(to, kReceive.data(), kReceive.size());
        to = writeHexDump(to + kReceive.size(), bytes, 11);
        *to++ = '\n';
        store.commitAppend(std::size_t(to - start));
    }
};

// Wall and CPU times of repeated calls, in µs: a long wall time with a short
// CPU time was the machine running something else, not the store working.
struct Times {
    QList<double> wall;
    QList<double> cpu;
    template<typename F> void measure(F &&call)
    {
        const std::int64_t wallStart = nowNs();
        const std::int64_t cpuStart = threadCpuNs();
        call();
        cpu.append(double(threadCpuNs() - cpuStart) / 1e3);
        wall.append(double(nowNs() - wallStart) / 1e3);
    }
    void report(const QString &what, double goalMs = 0) const
    {
        row(kBench, what + QStringLiteral(", mean µs"), num(mean(wall), 1));
        row(kBench, what + QStringLiteral(", 99th percentile µs"), num(percentile(wall, 99), 1));
        const double longest = maxOf(wall) / 1e3;
        if (goalMs > 0)
            row(kBench, what + QStringLiteral(", longest ms"), num(longest, 3),
                QStringLiteral("<= %1").arg(goalMs), verdict(longest <= goalMs));
        else
            row(kBench, what + QStringLiteral(", longest ms"), num(longest, 3));
        row(kBench, what + QStringLiteral(", longest CPU time ms"), num(maxOf(cpu) / 1e3, 3));
    }
};

double secondsSince(std::int64_t startNs)
{
    return double(nowNs() - startNs) / 1e9;
}

QString mib(double bytes)
{
    return num(bytes / 1048576.0, 1) + QStringLiteral(" MiB");
}

// Appends `ticks` ticks; returns the lines/s of the first and the last tenth,
// each the median of its ten hundredths (one slow hundredth is the machine).
std::pair<double, double> fill(LogStore &store, const Cycle &cycle, std::int64_t ticks,
                               double *totalSeconds)
{
    const std::int64_t hundredth = std::max<std::int64_t>(ticks / 100, 1);
    QList<double> rates;
    const std::int64_t start = nowNs();
    std::int64_t mark = start;
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        cycle.appendTick(store, tick);
        if ((tick + 1) % hundredth == 0) {
            const std::int64_t now = nowNs();
            rates.append(3.0 * double(hundredth) * 1e9 / double(now - mark));
            mark = now;
        }
    }
    *totalSeconds = secondsSince(start);
    return {median(rates.mid(0, 10)), median(rates.mid(rates.size() - 10))};
}

// Numbers of lines of a store's text drawn at random, from a fixed seed.
class RandomLines {
public:
    RandomLines(const LogStore &store, std::uint64_t seed)
        : m_random(seed)
        , m_lines(std::uint64_t(store.lineCount() - 1)) // the text ends with a break
    {
    }
    std::int64_t next() { return std::int64_t(m_random() % m_lines); }

private:
    std::mt19937_64 m_random;
    std::uint64_t m_lines;
};

// Random lines read back and compared with the generator; mean and longest µs.
void randomReads(LogStore &store, const Cycle &cycle, const QString &what, int count)
{
    RandomLines random(store, 7);
    Times times;
    bool match = true;
    for (int i = 0; i < count; ++i) {
        const std::int64_t index = random.next();
        LogLine text;
        times.measure([&] { text = store.line(LineIndex(index)); });
        match = match && text == cycle.line(index);
    }
    check(match, what + QStringLiteral(": lines read at random match the generator"));
    times.report(what + QStringLiteral(": random line read"));

    Times offsets;
    for (int i = 0; i < count / 4; ++i) {
        const std::int64_t index = random.next();
        LineIndex back(-1);
        offsets.measure(
            [&] { back = store.lineAtUtf16Offset(store.utf16OffsetOfLine(LineIndex(index)) + 2); });
        match = match && back == LineIndex(index);
    }
    check(match, what + QStringLiteral(": lineAtUtf16Offset(utf16OffsetOfLine(n)) is n"));
    offsets.report(what + QStringLiteral(": utf16OffsetOfLine + lineAtUtf16Offset"));
}

// A keystroke and its Backspace at random lines: an insertion, then a
// removal.
void keystrokes(LogStore &store, const Cycle &cycle, const QString &what, int count)
{
    RandomLines random(store, 11);
    Times times;
    bool restored = true;
    for (int i = 0; i < count; ++i) {
        const std::int64_t index = random.next();
        LogPosition end;
        const LogPosition at{LineIndex(index), ByteColumn(3)};
        times.measure([&] { end = store.replace(at, at, "x").insertedEnd(); });
        times.measure([&] { store.replace(at, end, {}); });
        restored = restored && store.line(LineIndex(index)) == cycle.line(index);
    }
    check(restored, what + QStringLiteral(": each line is whole again after its Backspace"));
    times.report(what + QStringLiteral(": keystroke in the middle"), 16);

    QList<double> top;
    for (int line = 0; line < 40; ++line) {
        const std::int64_t start = nowNs();
        store.line(LineIndex(line));
        top.append(double(nowNs() - start) / 1e6);
    }
    double sum = 0;
    for (double t : top)
        sum += t;
    row(kBench, what + QStringLiteral(": jump to the top, 40 lines read, ms"), num(sum, 3),
        QStringLiteral("<= 16"), verdict(sum <= 16));
}

void dayAndWeek(bool brief, bool counting)
{
    const Cycle cycle{counting};
    const QString what =
        counting ? QStringLiteral("counting register") : QStringLiteral("constant reply");
    const std::int64_t dayTicks = brief ? 20000 : kTicksPerDay;
    const long rssBefore = rssKb();

    LogStore store;
    double seconds = 0;
    const auto [first, last] = fill(store, cycle, dayTicks, &seconds);
    const double lines = 3.0 * double(dayTicks);
    const QString day =
        what + (brief ? QStringLiteral(", 60 000 lines") : QStringLiteral(", a day"));
    check(store.lineCount() == std::int64_t(lines) + 1 && store.droppedLines() == 0,
          day + QStringLiteral(": every line kept"));
    const double nsPerLine = seconds * 1e9 / lines;
    row(kBench, day + QStringLiteral(": append, ns per line"), num(nsPerLine, 1),
        QStringLiteral("<= 1000"), verdict(nsPerLine <= 1000));
    row(kBench, day + QStringLiteral(": last/first tenth"), num(last / first, 3),
        QStringLiteral(">= 0.9"), verdict(last / first >= 0.9));
    row(kBench, day + QStringLiteral(": text"), mib(double(store.byteCount())));
    row(kBench, day + QStringLiteral(": memory of the store"), mib(double(store.memoryUsed())));
    row(kBench, day + QStringLiteral(": memory, bytes per line"),
        num(double(store.memoryUsed()) / lines, 2));
    row(kBench, day + QStringLiteral(": compression ratio"),
        num(double(store.byteCount()) / double(store.compressedBytes()), 1));
    row(kBench, day + QStringLiteral(": chunks"), QString::number(store.chunkCount()));
    const double rssMiB = double(rssKb() - rssBefore) / 1024.0;
    row(kBench, day + QStringLiteral(": resident memory grown, MiB"), num(rssMiB, 1));

    randomReads(store, cycle, day, brief ? 200 : 20000);
    keystrokes(store, cycle, day, brief ? 50 : 2000);

    if (!brief) {
        // A week: six more days on the same store.
        double more = 0;
        for (std::int64_t d = 1; d < 7; ++d) {
            double s = 0;
            std::int64_t base = d * dayTicks;
            const std::int64_t start = nowNs();
            for (std::int64_t tick = base; tick < base + dayTicks; ++tick)
                cycle.appendTick(store, tick);
            s = secondsSince(start);
            more += s;
        }
        const QString week = what + QStringLiteral(", a week");
        const double weekLines = 7.0 * lines;
        check(store.lineCount() == std::int64_t(weekLines) + 1 && store.droppedLines() == 0,
              week + QStringLiteral(": every line kept"));
        row(kBench, week + QStringLiteral(": append, ns per line"),
            num((seconds + more) * 1e9 / weekLines, 1));
        row(kBench, week + QStringLiteral(": memory of the store"),
            mib(double(store.memoryUsed())));
        row(kBench, week + QStringLiteral(": memory, bytes per line"),
            num(double(store.memoryUsed()) / weekLines, 2));
        row(kBench, week + QStringLiteral(": resident memory grown, MiB"),
            num(double(rssKb() - rssBefore) / 1024.0, 1));
        randomReads(store, cycle, week, 20000);
        keystrokes(store, cycle, week, 2000);
    }

    const QString size = brief ? day : what + QStringLiteral(", a week");
    const std::int64_t start = nowNs();
    store.clear();
    const double clearMs = double(nowNs() - start) / 1e6;
    check(store.lineCount() == 1 && store.byteCount() == 0,
          size + QStringLiteral(": clear empties"));
    row(kBench, size + QStringLiteral(": clear(), ms"), num(clearMs, 3), QStringLiteral("<= 16"),
        verdict(clearMs <= 16));
    // The slabs go back to the system on a thread of their own.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    row(kBench, size + QStringLiteral(": resident memory after clear(), grown MiB"),
        num(double(rssKb() - rssBefore) / 1024.0, 1));
}

// Lines of a 1000-byte chunk received: "-Receive-  " and 3 000 characters.
void dumpLines(bool brief)
{
    const int count = brief ? 2000 : 50000;
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7);
    {
        LogStore store;
        const std::int64_t start = nowNs();
        for (int i = 0; i < count; ++i) {
            bytes[0] = std::uint8_t(i);
            char *const begin = store.beginAppend(kReceive.size() + hexDumpSize(bytes.size()) + 1);
            std::memcpy(begin, kReceive.data(), kReceive.size());
            char *to = writeHexDump(begin + kReceive.size(), bytes.data(), bytes.size());
            *to++ = '\n';
            store.commitAppend(std::size_t(to - begin));
        }
        const double seconds = secondsSince(start);
        check(store.lineCount() == count + 1 && store.line(LineIndex(count - 1)).size() == 3011,
              QStringLiteral("3 011-character lines kept whole"));
        row(kBench, QStringLiteral("3 011-character lines written straight in: lines/s"),
            num(count / seconds, 0));
        row(kBench, QStringLiteral("3 011-character lines: compression ratio"),
            num(double(store.byteCount()) / double(store.compressedBytes()), 1));
    }
    {
        LogStore store;
        std::string line = kReceive;
        line.resize(kReceive.size() + hexDumpSize(bytes.size()));
        line += '\n';
        const std::int64_t start = nowNs();
        for (int i = 0; i < count; ++i) {
            bytes[0] = std::uint8_t(i);
            writeHexDump(line.data() + kReceive.size(), bytes.data(), bytes.size());
            store.append(line);
        }
        row(kBench, QStringLiteral("3 011-character lines through append(): lines/s"),
            num(count / secondsSince(start), 0));
    }
}

// Pasting a large text (lines of cycle text) in the middle of a log, and a
// single line of the same size at its end.
void largePastes(bool brief)
{
    const std::size_t size = brief ? (std::size_t(1) << 20) : std::size_t(100) << 20;
    const Cycle cycle;
    LogStore store;
    for (std::int64_t tick = 0; tick < 100000; ++tick)
        cycle.appendTick(store, tick);
    std::string text;
    text.reserve(size + 100);
    for (std::int64_t i = 0; text.size() < size; ++i)
        text += cycle.line(i) + '\n';
    const QString label = brief ? QStringLiteral("1 MB") : QStringLiteral("100 MB");

    std::int64_t start = nowNs();
    const LogPosition middle{LineIndex(150000), ByteColumn(2)};
    store.replace(middle, middle, text);
    row(kBench, QStringLiteral("paste of %1 of lines in the middle, ms").arg(label),
        num(double(nowNs() - start) / 1e6, 1));
    check(store.line(LineIndex(150000)) == cycle.line(150000).substr(0, 2) + kSend &&
              store.lineCount() ==
                  300001 + std::int64_t(std::count(text.begin(), text.end(), '\n')),
          QStringLiteral("the pasted lines are where they were put"));

    std::string line(size, 'L');
    start = nowNs();
    store.append(line);
    store.append("\n");
    row(kBench, QStringLiteral("append of a %1 line, ms").arg(label),
        num(double(nowNs() - start) / 1e6, 1));
    start = nowNs();
    {
        // Let go before the keystroke, which would otherwise change a copy.
        const LogLine back = store.line(store.lastLine() - 1);
        row(kBench, QStringLiteral("first read of the %1 line, ms").arg(label),
            num(double(nowNs() - start) / 1e6, 1));
        check(back.size() == size && back.view().find_first_not_of('L') == std::string_view::npos,
              QStringLiteral("the long line reads back whole"));
    }
    start = nowNs();
    const LogPosition inside{store.lastLine() - 1, ByteColumn(std::int64_t(size / 2))};
    store.replace(inside, inside, "x");
    row(kBench, QStringLiteral("keystroke inside the %1 line, ms").arg(label),
        num(double(nowNs() - start) / 1e6, 1));
}

// How the text compresses by chunk size and level, and with a dictionary:
// the measurements behind the store's choice.
void codecTable(bool brief)
{
    for (const bool counting : {false, true}) {
        const Cycle cycle{counting};
        std::string text;
        const std::size_t size = brief ? std::size_t(2) << 20 : std::size_t(32) << 20;
        for (std::int64_t i = 0; text.size() < size; ++i)
            text += cycle.line(i) + '\n';
        const QString what =
            counting ? QStringLiteral("counting register") : QStringLiteral("constant reply");
        ZSTD_CCtx *cctx = ZSTD_createCCtx();
        ZSTD_DCtx *dctx = ZSTD_createDCtx();
        const std::vector<std::size_t> sizes =
            brief ? std::vector<std::size_t>{65536}
                  : std::vector<std::size_t>{16384, 32768, 65536, 131072, 262144};
        const std::vector<int> levels = brief ? std::vector<int>{1} : std::vector<int>{-1, 1, 3};
        for (const std::size_t chunk : sizes) {
            for (const int level : levels) {
                std::vector<char> out(ZSTD_compressBound(chunk));
                std::vector<char> back(chunk);
                double compressed = 0;
                QList<double> cTimes;
                QList<double> dTimes;
                for (std::size_t at = 0; at + chunk <= text.size(); at += chunk) {
                    std::int64_t start = nowNs();
                    const std::size_t n = ZSTD_compressCCtx(cctx, out.data(), out.size(),
                                                            text.data() + at, chunk, level);
                    cTimes.append(double(nowNs() - start) / 1e3);
                    start = nowNs();
                    ZSTD_decompressDCtx(dctx, back.data(), chunk, out.data(), n);
                    dTimes.append(double(nowNs() - start) / 1e3);
                    compressed += double(n);
                }
                row(kBench,
                    QStringLiteral("codec, %1: %2 KiB chunks, level %3: ratio; compress, "
                                   "decompress µs per chunk (median)")
                        .arg(what)
                        .arg(chunk / 1024)
                        .arg(level),
                    QStringLiteral("%1; %2; %3")
                        .arg(num(double(cTimes.size()) * double(chunk) / compressed, 1),
                             num(median(cTimes), 1), num(median(dTimes), 1)));
            }
        }
        // A dictionary trained on the first 1 MiB, then every later 64 KiB
        // chunk compressed with it; and each chunk with the one before as
        // its prefix.
        const std::size_t chunk = 65536;
        std::vector<std::size_t> sampleSizes(256, 4096);
        std::vector<char> dict(16384);
        const std::size_t dictSize =
            ZDICT_trainFromBuffer(dict.data(), dict.size(), text.data(), sampleSizes.data(), 256);
        std::vector<char> out(ZSTD_compressBound(chunk));
        double withDict = 0;
        double withPrefix = 0;
        double plain = 0;
        std::size_t chunks = 0;
        for (std::size_t at = 1 << 20; at + chunk <= text.size(); at += chunk, ++chunks) {
            if (!ZDICT_isError(dictSize))
                withDict +=
                    double(ZSTD_compress_usingDict(cctx, out.data(), out.size(), text.data() + at,
                                                   chunk, dict.data(), dictSize, 1));
            ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
            ZSTD_CCtx_refPrefix(cctx, text.data() + at - chunk, chunk);
            withPrefix +=
                double(ZSTD_compress2(cctx, out.data(), out.size(), text.data() + at, chunk));
            plain +=
                double(ZSTD_compressCCtx(cctx, out.data(), out.size(), text.data() + at, chunk, 1));
        }
        const double raw = double(chunks * chunk);
        row(kBench,
            QStringLiteral("codec, %1: 64 KiB level 1 ratio: alone; with a 16 KiB trained "
                           "dictionary; with the previous chunk as prefix")
                .arg(what),
            QStringLiteral("%1; %2; %3")
                .arg(num(raw / plain, 1),
                     ZDICT_isError(dictSize) ? QStringLiteral("(training failed)")
                                             : num(raw / withDict, 1),
                     num(raw / withPrefix, 1)));
        ZSTD_freeCCtx(cctx);
        ZSTD_freeDCtx(dctx);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool brief = shortMode(argc, argv);
    std::printf("log store benchmark%s\n", brief ? " (short mode)" : "");
    dayAndWeek(brief, false);
    dayAndWeek(brief, true);
    dumpLines(brief);
    largePastes(brief);
    codecTable(brief);
    return exitCode();
}
