/*
 * Builds a viewer-specific command line for a PDF and a page number and runs it. The default
 * application's executable decides through PageArguments whether that can be done;
 * CanOpenPdfAtPage asks only this question, and OpenPdfAtPage asks it again before it resolves the
 * program and hands the words to SpawnDetached.
 */
#include "platform/desktop/page_viewer.h"

#include "platform/desktop/glib_ptr.h"
#include "platform/desktop/launch.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace mildas::desktop {

using detail::GCharPtr;
using detail::GObjectPtr;

namespace {

constexpr char kPdf[] = "application/pdf";

// The default application's program: the executable its entry runs.
std::string DefaultPdfViewer() {
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(kPdf, FALSE));
    const char* exe = app ? g_app_info_get_executable(app.get()) : nullptr;
    // Copied while app still lives, since exe points into it; no application or no executable
    // gives an empty string.
    return exe != nullptr ? exe : std::string();
}

// /usr/bin/evince gives evince, and a name without a slash comes back unchanged.
std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::vector<std::string>> PageArguments(std::string_view viewer,
                                                      const std::string& nativePath, int page) {
    // The name must match exactly: an entry that runs its viewer through /usr/bin/env yields env
    // and so no arguments.
    const std::string_view name = BaseName(viewer);
    // Pages below 1 become 1, so okular with page 0 gets --page 1.
    const std::string n = std::to_string(page < 1 ? 1 : page);
    if (name == "evince" || name == "atril") {
        return std::vector<std::string>{"--page-index=" + n, nativePath};
    }
    if (name == "okular") {
        return std::vector<std::string>{"--page", n, nativePath};
    }
    if (name == "zathura") {
        return std::vector<std::string>{"--page=" + n, nativePath};
    }
    if (name == "qpdfview") {
        return std::vector<std::string>{nativePath + "#" + n};
    }
    if (name == "mupdf") {
        return std::vector<std::string>{nativePath, n};
    }
    return std::nullopt;
}

bool CanOpenPdfAtPage() {
    const std::string viewer = DefaultPdfViewer();
    // Any path and page will do here, as only the presence of a result counts.
    return !viewer.empty() && PageArguments(viewer, "x", 1).has_value();
}

Outcome OpenPdfAtPage(std::string_view nativePath, int page) {
    const std::string native(nativePath);
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        const int error = native.empty() ? ENOENT : errno;
        return {Result::NoFile, "cannot open " + native + ": " + std::strerror(error), error, {}};
    }
    const std::string viewer = DefaultPdfViewer();
    const std::optional<std::vector<std::string>> args =
        viewer.empty() ? std::nullopt : PageArguments(viewer, native, page);
    if (!args) {
        return {Result::NoAssociation,
                "the default application for PDF files (" + (viewer.empty() ? "none" : viewer) +
                    ") takes no page",
                0,
                {}};
    }
    // A bare name is found on PATH, as the entry's Exec line would be.
    const GCharPtr found(viewer.find('/') == std::string::npos
                             ? g_find_program_in_path(viewer.c_str())
                             : g_strdup(viewer.c_str()));
    // SpawnDetached does not search PATH, hence the lookup first. Both branches above allocate
    // with GLib, so GCharPtr can free either result. A path with a slash is not looked up here; if
    // nothing can be run there, the spawn reports it.
    if (!found) {
        return {Result::Failed, "no program " + viewer + " on PATH", ENOENT, {}};
    }
    std::vector<std::string> words{found.get()};
    words.insert(words.end(), args->begin(), args->end());
    return detail::SpawnDetached(std::move(words), viewer);
}

} // namespace mildas::desktop
