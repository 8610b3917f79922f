#pragma once
// milcnv's dialogue: the greeting, the confirmation, the directory, and the
// result of the conversion.

#include "converter/console.h"
#include "converter/file_ops.h"

#include <istream>
#include <string_view>

namespace milcnv {

// Exit statuses of the program.
constexpr int ExitConverted = 0;
constexpr int ExitFailed = 1;    // the backup or the conversion failed
constexpr int ExitCancelled = 2; // the user did not answer "y" or "Y"

// Runs the whole dialogue and returns the exit status. programPath is the
// window title; inputEchoed says whether the terminal shows what is typed
// (when it does not, each answer is followed by a line end of our own so that
// the next line starts on a line of its own).
int RunDialogue(std::istream& in, Console& console, FileOps& ops, std::string_view programPath,
                bool inputEchoed);

} // namespace milcnv
