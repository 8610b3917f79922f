#pragma once
// Opening a PDF at a page with the desktop's default application for PDF
// files, when that application takes a page on its command line. The
// viewers that do, and how, as their manuals give it: Evince and Atril
// (--page-index=N, the page's number, not its label), Okular (--page N),
// Zathura (--page=N), qpdfview (file#N) and MuPDF (file N). Any other
// default application is not asked to.
//
// Call from one thread only (the user-interface thread).

#include "platform/desktop/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas::desktop {

// The arguments after the program that open nativePath at page (from 1)
// with the viewer whose program is viewer (a name or a path), or nothing
// for a viewer that takes no page.
std::optional<std::vector<std::string>> PageArguments(std::string_view viewer,
                                                      const std::string& nativePath, int page);

// Whether the default application for PDF files takes a page.
bool CanOpenPdfAtPage();

// Starts the default application for PDF files on nativePath at page,
// detached and without a shell. NoFile: nothing at the path;
// NoAssociation: no default application, or one that takes no page;
// Failed: it could not be started.
Outcome OpenPdfAtPage(std::string_view nativePath, int page);

} // namespace mildas::desktop
