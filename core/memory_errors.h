// SPDX-License-Identifier: MIT
#pragma once

#include "core/errors.h"

#include <QtGlobal>

// An insertion of `all` characters that ran out of memory after `done` of
// them (0: nothing went in), as the operator is told of it.
Error notInserted(qint64 done, qint64 all);
// A deletion that ran out of memory: nothing was deleted.
Error notDeleted();
// A line for the traffic log that ran out of memory: the log is as it was.
Error notAppended();
