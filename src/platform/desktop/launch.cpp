#include "platform/desktop/launch.h"

#include "platform/desktop/associations.h"
#include "platform/desktop/glib_ptr.h"

#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mildas::desktop {

using detail::GErrorPtr;
using detail::GObjectPtr;

namespace {

// Starts the application with one file, or with none. GIO expands the
// entry's Exec line itself and spawns without a shell; the child is reaped
// by GLib, so nothing is left to wait for.
Outcome Fail(Result result, std::string why) {
    return {result, std::move(why)};
}

std::string Message(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

Outcome Launch(GAppInfo* app, GFile* file) {
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    const gboolean launched =
        g_app_info_launch(app, file != nullptr ? &files : nullptr, nullptr, &error);
    const GErrorPtr owned(error);
    if (launched) {
        return {};
    }
    const char* id = g_app_info_get_id(app);
    return Fail(Result::Failed, std::string("cannot start ") +
                                    (id != nullptr ? id : "the application") + ": " +
                                    Message(error));
}

Outcome OpenNative(const std::string& native) {
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        return Fail(Result::NoFile, "cannot open " + native + ": " + std::strerror(errno));
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    const GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                       G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                       G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) {
        return Fail(Result::NoFile, "cannot read the type of " + native);
    }
    const char* type =
        g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
    if (type == nullptr) {
        return Fail(Result::NoAssociation, "no content type for " + native);
    }
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(type, FALSE));
    if (!app) {
        return Fail(Result::NoAssociation,
                    std::string("no default application for ") + type + " (" + native + ")");
    }
    return Launch(app.get(), file.get());
}

// Runs the program with argv = {program, argument?}: no shell, no PATH
// search (the path is already resolved). Without G_SPAWN_DO_NOT_REAP_CHILD
// GLib double-forks, so the program is detached from this process.
Outcome Spawn(const std::string& program, const std::optional<std::string>& argument) {
    std::string argv0 = program;
    std::string argv1 = argument.value_or(std::string());
    std::vector<gchar*> argv{argv0.data()};
    if (argument) {
        argv.push_back(argv1.data());
    }
    argv.push_back(nullptr);
    GError* error = nullptr;
    const gboolean spawned =
        g_spawn_async(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(0), nullptr, nullptr,
                      nullptr, &error);
    const GErrorPtr owned(error);
    if (spawned) {
        return {};
    }
    return Fail(Result::Failed, "cannot start " + program + ": " + Message(error));
}

} // namespace

Outcome OpenFile(std::string_view nativePath) {
    return OpenNative(std::string(nativePath));
}

Outcome StartProgram(std::string_view cp932Program, std::optional<std::string_view> nativeArgument) {
    std::optional<std::string> argument;
    if (nativeArgument) {
        argument = std::string(*nativeArgument);
    }
    const ProgramTarget target = ResolveProgram(cp932Program);
    switch (target.kind) {
    case ProgramTarget::Kind::Missing:
        return Fail(Result::NoFile,
                    "no program " + text::ToUtf8(cp932Program) + " (not a file, not on PATH)");
    case ProgramTarget::Kind::Document:
        return OpenNative(target.native);
    case ProgramTarget::Kind::Executable:
        return Spawn(target.native, argument);
    case ProgramTarget::Kind::TextEditor: {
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
    }
    return Fail(Result::Failed, "cannot start " + text::ToUtf8(cp932Program));
}

} // namespace mildas::desktop
