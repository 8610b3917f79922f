// milcnv: converts a version 0.2 MILDAS.DAT in a directory the user types
// into the catalogue layout of mildas, keeping the old file as MILDAS.V02.

#include "converter/console.h"
#include "converter/dialogue.h"
#include "converter/file_ops.h"

#include <clocale>
#include <cstdio>
#include <iostream>
#include <langinfo.h>
#include <string>
#include <unistd.h>

namespace {

// The full path of the program file, the terminal's title while it runs.
std::string ProgramPath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return "milcnv";
        }
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

int main() {
    std::setlocale(LC_ALL, "");
    milcnv::Console console(stdout, ::isatty(STDOUT_FILENO) == 1, ::nl_langinfo(CODESET));
    return milcnv::RunDialogue(std::cin, console, milcnv::RealFileOps(), ProgramPath(),
                               ::isatty(STDIN_FILENO) == 1);
}
