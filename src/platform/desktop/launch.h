#pragma once
// Opening documents through their default application, and starting
// programs, detached: each call returns once the program has been started
// and never waits for it.
//
// Paths are code page 932 bytes as the catalogue stores them; each is handed
// on as one argument of native (UTF-8) bytes, never through a shell.
// Call from one thread only (the user-interface thread).

#include "platform/desktop/result.h"

#include <optional>
#include <string_view>

namespace mildas::desktop {

// Opens the file with the default application of its content type.
// NoFile: nothing at the path; NoAssociation: no default application;
// Failed: the application could not be started.
Outcome OpenFile(std::string_view cp932Path);

// Starts a program setting (see ResolveProgram) with at most one argument,
// which reaches the program as exactly one argv entry: the stored text
// converted to native bytes. A program runs detached, in the current
// directory. A setting that names a document opens it by its type (the
// argument then goes unused, as the Windows shell did with a document);
// "notepad.exe" with no such program opens the argument with the default
// application for text/plain.
Outcome StartProgram(std::string_view cp932Program,
                     std::optional<std::string_view> cp932Argument = std::nullopt);

} // namespace mildas::desktop
