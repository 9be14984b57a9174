// Save results list (dialog 158): asks where and how to write the shown result list, checks
// the target and hands it to the writer.
#pragma once

#include "dialogs/ModalDialog.h"

#include <string>

namespace QOR40Lib::Ui::Dialogs {

// Writes the shown result list (flags: kResultListSelectedOnly, kResultListNamesOnly). On
// failure it has told the user why and returns false; the dialog then stays open.
class ResultListWriter {
public:
    virtual bool WriteResultList(const std::wstring& path, int flags) = 0;

protected:
    ~ResultListWriter() = default;
};

class SaveResultsDialog : public ModalDialog {
public:
    // description: the search description of the name seed, empty for none.
    SaveResultsDialog(std::wstring description, ResultListWriter& writer, DialogHelp* help)
        : ModalDialog(help, HelpSaveResults), description_(std::move(description)), writer_(writer) {}

    // True when the list was written.
    bool Show(HWND owner);

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;
    void Browse();
    void Save();

    std::wstring description_;
    ResultListWriter& writer_;
};

}  // namespace QOR40Lib::Ui::Dialogs
