/*
 * Starts applications on files by two routes: Launch hands a file to a GIO application, and
 * SpawnDetached runs an argv directly. OpenNative finds the application by content type,
 * OpenAsText takes the one for text/plain, and OpenWith looks it up by id. StartProgram and
 * StartEditor first resolve their setting to a ProgramTarget, and Start picks the route from its
 * kind. Failures come back as an Outcome, with GError text copied into it before the error is
 * freed.
 */
#include "platform/desktop/launch.h"

#include "platform/desktop/associations.h"
#include "platform/desktop/glib_ptr.h"

#include "platform/text.h"

#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mildas::desktop {

using detail::GErrorPtr;
using detail::GObjectPtr;

namespace {

Outcome Fail(Result result, std::string why, int error = 0, std::string message = {}) {
    return {result, std::move(why), error, std::move(message)};
}

std::string Message(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// Starts the application with one file, or with none. GIO expands the
// entry's Exec line itself and spawns without a shell; the child is reaped
// by GLib, so nothing is left to wait for.
Outcome Launch(GAppInfo* app, GFile* file) {
    // One list node on the stack is enough, since GIO does not take over the list. Without a file
    // the list is passed as null, because a node with null data would still count as one entry.
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    const gboolean launched =
        g_app_info_launch(app, file != nullptr ? &files : nullptr, nullptr, &error);
    // Owns the error from here on, so that it is freed on both returns; Message still reads it
    // through the raw pointer.
    const GErrorPtr owned(error);
    if (launched) {
        return {};
    }
    const char* id = g_app_info_get_id(app);
    return Fail(Result::Failed,
                std::string("cannot start ") + (id != nullptr ? id : "the application") + ": " +
                    Message(error),
                0, Message(error));
}

// Nothing at the path, or stat cannot reach it: the outcome that says so.
std::optional<Outcome> NoFileAt(const std::string& native) {
    struct stat st {};
    if (!native.empty() && ::stat(native.c_str(), &st) == 0) {
        return std::nullopt;
    }
    // errno is read before any other call can change it. An empty path never reaches stat, so its
    // ENOENT is supplied here.
    const int error = native.empty() ? ENOENT : errno;
    return Fail(Result::NoFile, "cannot open " + native + ": " + std::strerror(error), error);
}

Outcome OpenNative(const std::string& native) {
    if (auto missing = NoFileAt(native)) {
        return *missing;
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    const GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                       G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                       G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) {
        return Fail(Result::NoFile, "cannot read the type of " + native);
    }
    // The string belongs to info, which has to outlive the last use of type below.
    const char* type =
        g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
    if (type == nullptr) {
        return Fail(Result::NoAssociation, "no content type for " + native);
    }
    // FALSE also admits applications that take plain paths but no URIs.
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(type, FALSE));
    if (!app) {
        return Fail(Result::NoAssociation,
                    std::string("no default application for ") + type + " (" + native + ")");
    }
    return Launch(app.get(), file.get());
}

// Runs the program with argv = {program, argument?}; the path is already
// resolved.
Outcome Spawn(const std::string& program, const std::optional<std::string>& argument) {
    // A path with blanks stays one word: /bin/ed with /a b.txt gives two entries.
    std::vector<std::string> argv{program};
    if (argument) {
        argv.push_back(*argument);
    }
    return detail::SpawnDetached(std::move(argv), program);
}

// Opens the file (or starts the application without one) with the default
// application for text/plain.
Outcome OpenAsText(const std::optional<std::string>& argument) {
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type("text/plain", FALSE));
    if (!app) {
        return Fail(Result::NoAssociation, "no default application for text/plain");
    }
    if (!argument) {
        return Launch(app.get(), nullptr);
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(argument->c_str()));
    return Launch(app.get(), file.get());
}

// cp932Program serves only the messages; what gets started comes from target, and only the program
// and text editor kinds use argument.
Outcome Start(const ProgramTarget& target, std::string_view cp932Program,
              const std::optional<std::string>& argument) {
    switch (target.kind) {
    case ProgramTarget::Kind::Missing:
        return Fail(Result::NoFile,
                    "no program " + text::ToUtf8(cp932Program) + " (not a file, not on PATH)",
                    ENOENT);
    case ProgramTarget::Kind::Document:
        return OpenNative(target.native);
    case ProgramTarget::Kind::Executable:
        return Spawn(target.native, argument);
    case ProgramTarget::Kind::TextEditor:
        return OpenAsText(argument);
    }
    return Fail(Result::Failed, "cannot start " + text::ToUtf8(cp932Program));
}

} // namespace

Outcome OpenFile(std::string_view nativePath) {
    return OpenNative(std::string(nativePath));
}

Outcome StartProgram(std::string_view cp932Program,
                     std::optional<std::string_view> nativeArgument) {
    std::optional<std::string> argument;
    if (nativeArgument) {
        // Copied because a string_view need not end in a null byte, which the C calls further on
        // rely on.
        argument = std::string(*nativeArgument);
    }
    return Start(ResolveProgram(cp932Program), cp932Program, argument);
}

Outcome StartEditor(std::string_view cp932Program, std::string_view nativePath) {
    const std::string native(nativePath);
    // Checked before the setting is resolved, so a missing file gives NoFile whatever the editor
    // is, and no editor is started on it.
    if (auto missing = NoFileAt(native)) {
        return *missing;
    }
    return Start(ResolveEditor(cp932Program), cp932Program, native);
}

Outcome OpenWith(const std::string& appId, std::string_view nativePath) {
    const std::string native(nativePath);
    if (auto missing = NoFileAt(native)) {
        return *missing;
    }
    const GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(appId.c_str()));
    if (!app) {
        return Fail(Result::NoAssociation, "no application " + appId);
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    return Launch(G_APP_INFO(app.get()), file.get());
}

// Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so the program is
// detached from this process and reaped by GLib.
Outcome detail::SpawnDetached(std::vector<std::string> argv, const std::string& name) {
    std::vector<gchar*> pointers;
    // Taken by reference so that the pointers lead into argv's own strings; pointers to copies
    // would dangle. argv must not change until the spawn returns.
    for (std::string& word : argv) {
        pointers.push_back(word.data());
    }
    // GLib finds the end of the array by this null: two words make three pointers.
    pointers.push_back(nullptr);
    GError* error = nullptr;
    // A failed exec is reported back here too, so a file that cannot be run gives Failed rather
    // than silence.
    const gboolean spawned =
        g_spawn_async(nullptr, pointers.data(), nullptr, static_cast<GSpawnFlags>(0), nullptr,
                      nullptr, nullptr, &error);
    const GErrorPtr owned(error);
    if (spawned) {
        return {};
    }
    return Fail(Result::Failed, "cannot start " + name + ": " + Message(error), 0, Message(error));
}

} // namespace mildas::desktop
