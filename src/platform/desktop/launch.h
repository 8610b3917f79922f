#pragma once
// Opening documents through their default application, and starting
// programs, detached: each call returns once the program has been started
// and never waits for it.
//
// Documents are native (UTF-8) paths, a stored path already mapped by
// PathMap; program settings are code page 932 bytes as the settings file
// holds them. Each path is handed on as one argument, never through a shell.
// Call from one thread only (the user-interface thread).

#include "platform/desktop/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::desktop {

// Opens the file with the default application of its content type.
// NoFile: nothing at the path; NoAssociation: no default application;
// Failed: the application could not be started.
Outcome OpenFile(std::string_view nativePath);

// Starts a program setting (see ResolveProgram) with at most one argument,
// which reaches the program as exactly one argv entry, as given. A program runs detached, in the
// current directory. A setting that names a document opens it by its type (the argument then goes
// unused, as the Windows shell did with a document); "notepad.exe" with no such program opens the
// argument with the default application for text/plain.
Outcome StartProgram(std::string_view cp932Program,
                     std::optional<std::string_view> nativeArgument = std::nullopt);

// Opens the file with the application whose desktop entry id is appId (as
// ApplicationsFor gives it). NoFile: nothing at the path; NoAssociation: no
// such application; Failed: it could not be started.
Outcome OpenWith(const std::string& appId, std::string_view nativePath);

// Opens the file with the default editor setting as ResolveEditor reads it:
// a program gets the path as its one argument; a setting that names no
// program found here opens the file with the default application for
// text/plain.
Outcome StartEditor(std::string_view cp932Program, std::string_view nativePath);

namespace detail {

// Runs argv (argv[0] the program's path: no shell, no PATH search), detached;
// name stands for the program in the message of a failure.
Outcome SpawnDetached(std::vector<std::string> argv, const std::string& name);

} // namespace detail

} // namespace mildas::desktop
