// The upper-case table that the launch history and the item references read, built once for
// the whole test program.
#include "UpperCase.h"

#include <gtest/gtest.h>

namespace {

class UpperCaseEnvironment : public testing::Environment {
public:
    void SetUp() override { QOR40Lib::System::UpperCaseTable::Build(); }
};

const testing::Environment* const kUpperCase = testing::AddGlobalTestEnvironment(new UpperCaseEnvironment);

}  // namespace
