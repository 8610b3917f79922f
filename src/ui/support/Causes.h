#pragma once
// Why something failed, in Japanese, for the lines a message box shows
// below its first line: which file, the cause, and what the user can do
// next. The causes come from what the platform layer reports: the errno of
// a system call, a path's state, the outcome of handing a file to the
// desktop.

#include "platform/desktop/result.h"

#include <QString>

#include <optional>
#include <string>

namespace mildas::ui {

// A cause and the next step that fits it (either may be empty).
struct Cause {
    QString text;
    QString next;
};

// The lines below a message's first line: "ファイル: …", "原因: …" and
// "対処: …", each left out when empty.
QString Detail(const QString& file, const Cause& cause);

// A system error (errno) as a sentence.
QString ErrnoCause(int error);

// Why a path cannot be registered: a path no record can hold, or a file of
// a refused kind or none at all. Empty text when it can be registered.
Cause RefusalCause(const QString& path);

// Why no file is at a document's place on this computer: native is that
// place, nothing for a Windows path no rule maps.
Cause MissingCause(const std::optional<std::string>& native);

// Why the desktop could not open, start or print: the outcome's cause;
// contentType names the file's type where no application takes it.
QString OutcomeCause(const desktop::Outcome& outcome, const std::string& contentType = {});

// A native path as screen text.
QString PathText(const std::string& native);

} // namespace mildas::ui
