// Process-wide preparation every monitor test relies on: the upper-case table and the
// watchers' ignored paths, both built once at start-up by the program as well.
#include "IgnoredPaths.h"
#include "UpperCase.h"

#include <gtest/gtest.h>

namespace {

class MonitorEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QOR40Lib::System::UpperCaseTable::Build();
        QOR40Lib::Monitor::BuildIgnoredPaths();
    }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MonitorEnvironment);

}  // namespace
