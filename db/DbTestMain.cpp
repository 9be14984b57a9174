// The test program's entry point. Started with "--child <mode> <arguments>" it runs one of the
// helper modes that let a test look at a database from a separate process.
#include "DbTestSupport.h"

#include "TestChildProcess.h"

namespace QOR40Lib::DB::Testing {
int RunChildMode(const std::vector<std::wstring>& args);
}

int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    if (QOR40Lib::Testing::ChildArguments(args)) return QOR40Lib::DB::Testing::RunChildMode(args);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
