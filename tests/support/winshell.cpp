// winshell: starts what a shortcut (.lnk) points to, as Explorer does when it
// is double-clicked: the target with the shortcut's arguments, in its working
// folder, with a console of its own for a console program. Waits for the
// program and exits with its exit code.
//
//   winshell open <shortcut.lnk>
#include "winargument.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

struct Shortcut
{
    std::wstring target;
    std::wstring arguments;
    std::wstring folder;
};

bool readShortcut(const std::wstring &path, Shortcut &shortcut)
{
    IShellLinkW *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
            reinterpret_cast<void **>(&link))))
        return false;
    IPersistFile *file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
        && SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    wchar_t buffer[MAX_PATH * 4];
    if (ok && SUCCEEDED(link->GetPath(buffer, MAX_PATH * 4, nullptr, 0)))
        shortcut.target = buffer;
    if (ok && SUCCEEDED(link->GetArguments(buffer, MAX_PATH * 4)))
        shortcut.arguments = buffer;
    if (ok && SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH * 4)))
        shortcut.folder = buffer;
    if (file)
        file->Release();
    link->Release();
    return ok && !shortcut.target.empty();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || std::string(argv[1]) != "open") {
        std::fprintf(stderr, "usage: winshell open <shortcut.lnk>\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Shortcut shortcut;
    if (!readShortcut(wideArgument(argv[2]), shortcut)) {
        std::fprintf(stderr, "winshell: cannot read the shortcut %s\n", argv[2]);
        return 125;
    }
    std::wstring commandLine = L"\"" + shortcut.target + L"\"";
    if (!shortcut.arguments.empty())
        commandLine += L" " + shortcut.arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(shortcut.target.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
            CREATE_NEW_CONSOLE, nullptr,
            shortcut.folder.empty() ? nullptr : shortcut.folder.c_str(), &startup, &process)) {
        std::fprintf(
            stderr, "winshell: cannot start the shortcut's target (error %lu)\n", GetLastError());
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 126;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}
