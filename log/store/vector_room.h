// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>

// Room for `extra` more elements, growing geometrically, so that the pushes
// or inserts that follow cannot fail: how the store's all-or-nothing steps
// take their memory before they change anything.
template<typename Vector> void reserveMore(Vector &vector, std::size_t extra)
{
    if (vector.capacity() - vector.size() < extra)
        vector.reserve(std::max(vector.size() + extra, 2 * vector.capacity()));
}
