// What every window test needs once per process: the upper-case table and the common controls.
#include "UpperCase.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

class UiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        QOR40Lib::System::UpperCaseTable::Build();
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES |
                                                  ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
    }
};

const testing::Environment* const kUi = testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
