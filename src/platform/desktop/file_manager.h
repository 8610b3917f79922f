#pragma once
// Showing files in the desktop's file manager, each selected in its folder,
// through the freedesktop FileManager1 interface on the session bus.
// GUI thread only; the answer arrives through the event loop.

#include "platform/desktop/result.h"

#include <functional>
#include <string>
#include <vector>

class QObject;

namespace mildas::desktop {

// Asks the file manager that owns org.freedesktop.FileManager1 on the
// session bus to show the files (native paths) selected (ShowItems). Returns
// at once; done runs later on context's thread, and not at all once context
// is gone: Ok when a file manager took the call, Failed when there is no
// session bus or no file manager answered (the bus's error, or no reply
// within timeoutMs), with the bus's message.
void ShowItems(const std::vector<std::string>& nativePaths, QObject* context,
               std::function<void(const Outcome&)> done, int timeoutMs = 10000);

} // namespace mildas::desktop
