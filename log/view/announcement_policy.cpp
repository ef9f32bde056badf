// SPDX-License-Identifier: MIT
#include "log/view/announcement_policy.h"

#include <algorithm>

namespace announcement {

namespace {
// When the last announcement is over and the next may start.
std::int64_t spokenAt(std::int64_t lastMs, int lastLength)
{
    return lastMs + std::max(kMinIntervalMs, std::max(lastLength, 0) * kMsPerCharacter);
}
} // namespace

std::int64_t nextAnnouncementAt(std::int64_t nowMs, std::int64_t lastMs, int lastLength)
{
    const std::int64_t gathered = nowMs + kGatherMs;
    if (lastMs < 0)
        return gathered;
    return std::max(gathered, spokenAt(lastMs, lastLength));
}

bool repeatsWhenQuiet(std::int64_t lines)
{
    return lines >= kFloodLines;
}

std::int64_t repeatAt(std::int64_t lastMs, int lastLength)
{
    return std::max(lastMs + kQuietMs, spokenAt(lastMs, lastLength));
}

} // namespace announcement
