// SPDX-License-Identifier: MIT
#include "cycle_lines.h"

#include "bench_support.h"

#include "frame/canned_reply.h"
#include "log/view/log_view.h"
#include "ui/traffic_log.h"

#include <random>

namespace bench {

void appendCycleLine(LogView &log, long index)
{
    switch (index % 3) {
    case 0:
    case 1:
        appendLogLine(log, kCycleLines[index % 3]);
        break;
    default:
        appendHexDumpLine(log, std::string_view(kReceivePrefix.data(), kReceivePrefix.size()),
                          kCannedReply.data(), kCannedReply.size());
        break;
    }
}

void checkCycleLinesKept(LogView &log, long total)
{
    check(log.lineCount() == total + 1 && log.store().droppedLines() == 0,
          QStringLiteral("the log keeps all %1 lines (%2 held, %3 dropped)")
              .arg(total)
              .arg(log.lineCount() - 1)
              .arg(log.store().droppedLines()));
    std::mt19937_64 random(20240611);
    int wrong = 0;
    const int samples = 2000;
    for (int i = 0; i < samples; ++i) {
        const long line = long(random() % std::uint64_t(total));
        wrong += log.lineText(LineIndex(line)) == kCycleLines[line % 3] ? 0 : 1;
    }
    check(wrong == 0, QStringLiteral("%1 of %2 lines read at random places differ from what was "
                                     "appended there")
                          .arg(wrong)
                          .arg(samples));
}

} // namespace bench
