// walkbench: the bare directory walk that the scanner's speed is measured against.
//
//   walkbench ROOT [--no-links]
//
// Lists every folder below ROOT breadth first with FindFirstFileExW (basic information,
// large fetch), as the scanner does, and prints the number of files and folders and the time.
// --no-links enters no reparse-point folder: the bare walk of a tree whose folder links loop,
// which otherwise descends until paths reach their length limit.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool noLinks = count == 3 && wcscmp(argv[2], L"--no-links") == 0;
    if (!argv || (count != 2 && !noLinks)) {
        fputs("usage: walkbench ROOT [--no-links]\n", stderr);
        return 2;
    }
    std::deque<std::wstring> queue{argv[1]};
    LocalFree(argv);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    unsigned long long files = 0, folders = 0, bytes = 0;
    while (!queue.empty()) {
        std::wstring prefix = std::move(queue.front());
        queue.pop_front();
        if (prefix.back() != L'\\') prefix += L'\\';
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            const wchar_t* n = data.cFileName;
            if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ++folders;
                if (!noLinks || !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) queue.push_back(prefix + n);
            } else {
                ++files;
                bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            }
        } while (FindNextFileW(h, &data));
        FindClose(h);
    }
    QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    printf("walked %llu files and %llu folders (%llu bytes) in %.2f s\n", files, folders, bytes, seconds);
    return 0;
}
