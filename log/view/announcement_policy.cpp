// SPDX-License-Identifier: MIT
#include "log/view/announcement_policy.h"

#include <algorithm>

namespace announcement {

std::int64_t nextAnnouncementAt(std::int64_t nowMs, std::int64_t lastMs, int lastLength)
{
    const std::int64_t gathered = nowMs + kGatherMs;
    if (lastMs < 0)
        return gathered;
    const std::int64_t spoken = lastMs + std::max<std::int64_t>(lastLength, 0) * kMsPerCharacter;
    return std::max({gathered, lastMs + kMinIntervalMs, spoken});
}

} // namespace announcement
