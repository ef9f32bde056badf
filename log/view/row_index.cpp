// SPDX-License-Identifier: MIT
#include "log/view/row_index.h"

#include <algorithm>

void RowIndex::clear()
{
    m_known.clear();
    changed();
}

std::vector<RowIndex::Known>::iterator RowIndex::find(std::int64_t line)
{
    return std::lower_bound(m_known.begin(), m_known.end(), line,
                            [](const Known &k, std::int64_t l) { return k.line < l; });
}

std::vector<RowIndex::Known>::const_iterator RowIndex::find(std::int64_t line) const
{
    return std::lower_bound(m_known.begin(), m_known.end(), line,
                            [](const Known &k, std::int64_t l) { return k.line < l; });
}

void RowIndex::setRows(LineIndex lineIndex, std::int64_t rows)
{
    const std::int64_t line = lineIndex.index();
    const std::int64_t extra = std::max<std::int64_t>(0, rows - 1);
    // Following the end of the log, the line laid out is most often the last.
    if (m_known.empty() || line > m_known.back().line) {
        if (extra == 0)
            return;
        // The sums stay valid: one more at their end.
        if (m_prefixValid)
            m_prefix.push_back(extraBefore(m_known.size()));
        m_known.push_back({line, extra});
        return;
    }
    auto at = find(line);
    if (at != m_known.end() && at->line == line) {
        if (at->extraRows == extra)
            return;
        if (extra == 0)
            m_known.erase(at);
        else
            at->extraRows = extra;
    } else {
        if (extra == 0)
            return;
        m_known.insert(at, {line, extra});
    }
    changed();
}

std::int64_t RowIndex::rowsOf(LineIndex line) const
{
    const auto at = find(line.index());
    return 1 + (at != m_known.end() && at->line == line.index() ? at->extraRows : 0);
}

std::int64_t RowIndex::extraBefore(std::size_t index) const
{
    if (!m_prefixValid) {
        m_prefix.resize(m_known.size());
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < m_known.size(); ++i) {
            m_prefix[i] = sum;
            sum += m_known[i].extraRows;
        }
        m_prefixValid = true;
    }
    if (index < m_prefix.size())
        return m_prefix[index];
    return m_known.empty() ? 0 : m_prefix.back() + m_known.back().extraRows;
}

std::int64_t RowIndex::rowsBefore(LineIndex lineIndex) const
{
    const std::int64_t line = std::max<std::int64_t>(0, lineIndex.index());
    return line + extraBefore(std::size_t(find(line) - m_known.begin()));
}

RowIndex::LineRow RowIndex::lineAtRow(std::int64_t row, std::int64_t lineCount) const
{
    if (lineCount <= 0 || row <= 0)
        return {};
    // The last known line that starts at or before the row.
    std::size_t lo = 0;
    std::size_t hi = m_known.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m_known[mid].line + extraBefore(mid) <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::int64_t line = row;
    std::int64_t rowInLine = 0;
    if (lo > 0) {
        const Known &k = m_known[lo - 1];
        const std::int64_t start = k.line + extraBefore(lo - 1);
        if (row <= start + k.extraRows) {
            line = k.line;
            rowInLine = row - start;
        } else {
            line = k.line + 1 + (row - start - k.extraRows - 1);
        }
    }
    if (line >= lineCount) {
        const LineIndex last(lineCount - 1);
        return {last, rowsOf(last) - 1};
    }
    return {LineIndex(line), rowInLine};
}

void RowIndex::linesReplaced(LineIndex from, LineIndex to, std::int64_t linesAdded)
{
    auto first = find(from.index());
    auto last = find(to.index() + 1);
    last = m_known.erase(first, last);
    if (linesAdded != 0) {
        for (auto it = last; it != m_known.end(); ++it)
            it->line += linesAdded;
    }
    changed();
}

void RowIndex::forgetFrom(LineIndex line)
{
    const auto at = find(line.index());
    if (at == m_known.end())
        return;
    m_known.erase(at, m_known.end());
    changed();
}

void RowIndex::dropFront(std::int64_t count)
{
    if (count <= 0)
        return;
    m_known.erase(m_known.begin(), find(count));
    for (Known &k : m_known)
        k.line -= count;
    changed();
}

void RowIndex::trim(LineIndex nearLine)
{
    const std::int64_t near = nearLine.index();
    if (m_known.size() <= kMaxKnownLines)
        return;
    // Forget a quarter at once, so that trimming is rare.
    const std::size_t keep = kMaxKnownLines / 4 * 3;
    auto distance = [near](const Known &k) {
        return k.line < near ? near - k.line : k.line - near;
    };
    std::nth_element(m_known.begin(), m_known.begin() + std::ptrdiff_t(keep), m_known.end(),
                     [&](const Known &a, const Known &b) { return distance(a) < distance(b); });
    m_known.resize(keep);
    std::sort(m_known.begin(), m_known.end(),
              [](const Known &a, const Known &b) { return a.line < b.line; });
    changed();
}
