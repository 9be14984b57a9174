#include "WordDeletion.h"

#include <cwctype>

namespace QOR40Lib::Ui {

namespace {

bool IsSpace(wchar_t c) { return iswspace(c) != 0; }
bool IsPunctuation(wchar_t c) { return iswpunct(c) != 0; }

}  // namespace

size_t WordDeletionStart(std::wstring_view text, size_t caret) {
    if (caret == 0) return 0;
    size_t i = caret - 1;
    bool takenNonSpace = false;
    bool takenWord = false;
    bool stopped = false;
    while (i > 0) {
        const wchar_t c = text[i];
        if (IsSpace(c)) {
            if (takenNonSpace) {
                stopped = true;
                break;
            }
        } else if (IsPunctuation(c)) {
            if (takenWord) {
                stopped = true;
                break;
            }
            takenNonSpace = true;
        } else {
            takenNonSpace = true;
            takenWord = true;
        }
        --i;
    }
    if (!stopped) {
        // The walk reached index 0 without a stop: the first character is taken too, unless it
        // would have stopped the walk.
        const wchar_t c = text[0];
        const bool stopsHere = (IsSpace(c) && takenNonSpace) || (IsPunctuation(c) && takenWord);
        return stopsHere && caret - 1 != 0 ? 1 : 0;
    }
    return i == caret - 1 ? i : i + 1;
}

}  // namespace QOR40Lib::Ui
