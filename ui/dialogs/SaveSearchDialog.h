// Save search: the system's Save dialog that asks where to save the current search.
#pragma once

#include "dialogs/ModalDialog.h"

#include <string>
#include <string_view>

namespace QOR40Lib::Ui::Dialogs {

// The chosen path, or an empty string when the user cancelled. description: the search
// description that names the default file. Raises Exception "无法打开保存搜索对话框。请检查你的
// 搜索标准并重试。" when the dialog fails. help may be null.
std::wstring AskSaveSearchPath(HWND owner, std::wstring_view description, DialogHelp* help);

}  // namespace QOR40Lib::Ui::Dialogs
