#pragma once
// Icons of documents and programs as QIcons, for list rows and dialogs.
// The program's own icon stands in wherever there is no better one (no file,
// no association, no icon): set it once at start with SetFallbackIcon.
// Documents are native paths (a stored path mapped by PathMap); program
// settings are code page 932 bytes as stored. GUI thread only.

#include "platform/desktop/associations.h"

#include <QIcon>

#include <string_view>

namespace mildas::desktop {

void SetFallbackIcon(const QIcon& icon);
QIcon FallbackIcon();

// The icon of the default application of the document's content type. The
// file is examined anew on every call; the icon found for a content type is
// kept, so drawing many rows stays cheap. On the window's thread a file whose
// folder does not answer within a short bound gets the fallback icon and is
// not asked again for a while.
QIcon DocumentIcon(std::string_view nativePath);

// The icon of a program setting (a tool's path or the default editor): the
// desktop entry that runs it. Looked up anew on every call.
QIcon ProgramIcon(std::string_view cp932Program);

// The icon an IconSource names (an application's, see ApplicationsFor);
// the fallback icon when it names none that can be found.
QIcon IconOf(const IconSource& source);

// Forgets the icons kept per content type, for when associations changed.
void ClearIconCache();

} // namespace mildas::desktop
