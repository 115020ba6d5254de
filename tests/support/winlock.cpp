// winlock: keeps a file open the way a program that only reads it may, without
// sharing its deletion: others can still open it for reading and writing, but
// nobody can delete it. Prints "locked" once the file is open and holds it
// until its standard input ends.
//
//   winlock <file>    exit 0 once standard input has ended, 1 when the file
//                     cannot be opened
#include "winargument.h"

#include <windows.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: winlock <file>\n");
        return 2;
    }
    const HANDLE file = CreateFileW(wideArgument(argv[1]).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "winlock: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[256];
    DWORD read = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) { }
    CloseHandle(file);
    return 0;
}
