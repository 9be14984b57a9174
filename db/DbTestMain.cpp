// The test program's entry point. Started with "--child <mode> <arguments>" it runs one of the
// helper modes that let a test look at a database from a separate process.
#include "DbTestSupport.h"

#include <shellapi.h>

namespace QOR40Lib::DB::Testing {
int RunChildMode(const std::vector<std::wstring>& args);
}

int main(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide && count >= 3 && std::wstring(wide[1]) == L"--child") {
        std::vector<std::wstring> args(wide + 2, wide + count);
        LocalFree(wide);
        return QOR40Lib::DB::Testing::RunChildMode(args);
    }
    if (wide) LocalFree(wide);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
