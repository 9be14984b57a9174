/*
 * If posting fails, the unique_ptr still owns the set and frees it on return.
 */
#include "ResultSink.h"

namespace QOR40Lib::Search {

void WindowResultSink::DeliverResults(std::unique_ptr<ResultSet> set) {
    if (PostMessageW(window_, UM_SEARCHRESULTS, reinterpret_cast<WPARAM>(set.get()), 0)) set.release();
}

}  // namespace QOR40Lib::Search
