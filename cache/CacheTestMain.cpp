// The test program's entry point. Started with "--child <mode> <arguments>" it runs one of the
// modes in which a second process works on a cache and ends abruptly.
#include "TestChildProcess.h"

namespace QOR40Lib::Cache::Testing {
int RunChildMode(const std::vector<std::wstring>& args);
}

int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    if (QOR40Lib::Testing::ChildArguments(args)) return QOR40Lib::Cache::Testing::RunChildMode(args);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
