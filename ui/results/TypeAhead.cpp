#include "TypeAhead.h"

#include "UpperCase.h"

namespace QOR40Lib::Ui {

namespace {

bool SamePrefix(std::wstring_view a, std::wstring_view b, size_t length) {
    if (length == 0) return true;
    // The first characters through the upper-case table first: a million rows that do not
    // match are passed over without a locale comparison each.
    if (System::UpperCaseTable::IsBuilt() &&
        System::UpperCaseTable::Map(a[0]) != System::UpperCaseTable::Map(b[0])) {
        return false;
    }
    return System::EqualNoCase(a.substr(0, length), b.substr(0, length));
}

}  // namespace

int FindTypedRow(const TypeAheadQuery& query, int count, const std::function<std::wstring_view(int)>& nameOf) {
    if (count <= 0 || query.typed.empty()) return -1;
    const int start = query.start >= 0 && query.start < count ? query.start : 0;
    int best = -1;
    size_t bestLength = 0;
    // Returns true when the search is over (best holds the answer).
    const auto scan = [&](int from, int to) {
        for (int row = from; row < to; ++row) {
            const std::wstring_view name = nameOf(row);
            const size_t shorter = name.size() < query.typed.size() ? name.size() : query.typed.size();
            if (name.size() <= bestLength || !SamePrefix(name, query.typed, shorter)) continue;
            best = row;
            bestLength = name.size();
            if (name.size() >= query.typed.size()) return true;
        }
        return false;
    };
    if (scan(start, count)) return best;
    if (best >= 0 && query.partial) return best;
    if (query.wrap && start != 0 && scan(0, start)) return best;
    return best >= 0 && query.partial ? best : -1;
}

}  // namespace QOR40Lib::Ui
