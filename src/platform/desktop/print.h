#pragma once
// Printing a document through CUPS.

#include "platform/desktop/result.h"

#include <string_view>

namespace mildas::desktop {

// Sends the file (a native path, a stored one mapped by PathMap) to the default destination,
// letting the print system judge its type. Ok once a job was accepted;
// NoFile when nothing is at the path, NoDestination without a default
// printer, Refused when the print system did not take the job. Blocks while
// the file is sent to the print server.
Outcome PrintFile(std::string_view nativePath);

} // namespace mildas::desktop
