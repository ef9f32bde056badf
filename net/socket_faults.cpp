// SPDX-License-Identifier: MIT
#include "net/socket_faults.h"

#include <cstring>

namespace {
struct ArmedFailure {
    const char *call = nullptr;
    int error = 0;
    int skip = 0;
};
ArmedFailure armed;
} // namespace

void failSocketCall(const char *call, int error, int skip)
{
    armed = ArmedFailure{call, error, skip};
}

void clearSocketCallFailure()
{
    armed = ArmedFailure{};
}

int injectedSocketFailure(const char *call)
{
    if (!armed.call || std::strcmp(armed.call, call) != 0)
        return 0;
    if (armed.skip > 0) {
        --armed.skip;
        return 0;
    }
    const int error = armed.error;
    clearSocketCallFailure();
    return error;
}
