/*
 * Copies a borrowed SearchRequest into a RequestCopy of owned strings, each text cut to its limit,
 * so the search thread can keep the request after the caller's pointers are gone.
 */
#include "SearchRequest.h"

#include <cwchar>

namespace QOR40Lib::Search {

namespace {

// A null source leaves the target empty; otherwise at most limitWithZero - 1 characters are taken,
// e.g. 511 for kMaxSearchText.
void CopyLimited(std::wstring& target, const wchar_t* source, size_t limitWithZero) {
    if (!source) {
        target.clear();
        return;
    }
    target.assign(source, wcsnlen(source, limitWithZero - 1));
}

}  // namespace

void RequestCopy::Assign(const SearchRequest& request) {
    *this = RequestCopy{};
    mode = request.mode;
    generation = request.generation;
    flags = request.flags;
    if (mode == ModeCancel) return;
    sortOrder = request.sortOrder;
    pinyinInitials = request.pinyinInitials;
    filters = request.filters;
    CopyLimited(displayText, request.displayText, kMaxSearchText);
    CopyLimited(matchText, request.matchText, kMaxSearchText);
    if (request.rememberedName) {
        CopyLimited(rememberedName, request.rememberedName, kMaxRequestPath);
        CopyLimited(rememberedFolder, request.rememberedFolder, kMaxRequestPath);
    }
    CopyLimited(focusName, request.focusName, kMaxRequestPath);
}

}  // namespace QOR40Lib::Search
