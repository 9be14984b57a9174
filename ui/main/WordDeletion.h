// The word before the caret that Ctrl+Backspace (character 127) deletes in the search box.
// Window-free.
#pragma once

#include <cstddef>
#include <string_view>

namespace QOR40Lib::Ui {

// The index the deletion starts at, for text whose selection has already been removed and a
// caret at `caret`; the range [result, caret) is deleted. Spaces just before the caret are
// taken; then the word: after its first non-space character a space ends the walk, and so does
// a punctuation character to the left of word characters already taken. The character that
// stopped the walk stays, unless it lies at the caret itself.
size_t WordDeletionStart(std::wstring_view text, size_t caret);

}  // namespace QOR40Lib::Ui
