#pragma once
// Printing a document through CUPS.

#include "platform/desktop/result.h"

#include <string_view>

namespace mildas::desktop {

// Sends the file (code page 932 path as stored) to the default destination,
// letting the print system judge its type. Ok once a job was accepted;
// NoFile when nothing is at the path, NoDestination without a default
// printer, Refused when the print system did not take the job. Blocks while
// the file is sent to the print server.
Outcome PrintFile(std::string_view cp932Path);

} // namespace mildas::desktop
