#include "platform/desktop/associations.h"

#include "platform/desktop/glib_ptr.h"

#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

namespace mildas::desktop {

using detail::GCharPtr;
using detail::GObjectListPtr;
using detail::GObjectPtr;

namespace {

bool IsNotepad(std::string_view name) {
    constexpr std::string_view notepad = "notepad.exe";
    if (name.size() != notepad.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (g_ascii_tolower(name[i]) != notepad[i]) {
            return false;
        }
    }
    return true;
}

IconSource FromGIcon(GIcon* icon) {
    IconSource source;
    if (icon == nullptr) {
        return source;
    }
    if (G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        for (; names != nullptr && *names != nullptr; ++names) {
            source.themeNames.emplace_back(*names);
        }
    } else if (G_IS_FILE_ICON(icon)) {
        const GCharPtr path(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
        if (path) {
            source.file = path.get();
        }
    }
    return source;
}

bool SameFile(const struct stat& a, const char* path) {
    struct stat b {};
    return ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The icon of a desktop entry whose Exec runs the program at nativePath.
// Entries meant to be shown win over hidden ones that run the same program.
IconSource DesktopEntryIcon(const std::string& nativePath) {
    struct stat program {};
    if (::stat(nativePath.c_str(), &program) != 0) {
        return {};
    }
    IconSource hidden;
    const GObjectListPtr apps(g_app_info_get_all());
    for (GList* item = apps.get(); item != nullptr; item = item->next) {
        GAppInfo* app = G_APP_INFO(item->data);
        const char* executable = g_app_info_get_executable(app);
        if (executable == nullptr || *executable == '\0') {
            continue;
        }
        const GCharPtr found(g_find_program_in_path(executable));
        if (!found || !SameFile(program, found.get())) {
            continue;
        }
        IconSource source = FromGIcon(g_app_info_get_icon(app));
        if (source.empty()) {
            continue;
        }
        if (g_app_info_should_show(app)) {
            return source;
        }
        if (hidden.empty()) {
            hidden = std::move(source);
        }
    }
    return hidden;
}

} // namespace

std::string ContentType(std::string_view nativePath) {
    const std::string native(nativePath);
    if (native.empty()) {
        return {};
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    const GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                       G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                       G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) {
        return {};
    }
    const char* type =
        g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
    return type != nullptr ? std::string(type) : std::string();
}

IconSource DefaultAppIconSource(const std::string& contentType) {
    if (contentType.empty()) {
        return {};
    }
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    return app ? FromGIcon(g_app_info_get_icon(app.get())) : IconSource{};
}

ProgramTarget ResolveProgram(std::string_view cp932Program) {
    using Kind = ProgramTarget::Kind;
    const std::string native = text::ToUtf8(cp932Program);
    if (native.empty()) {
        return {};
    }
    if (native.find('/') == std::string::npos) {
        const GCharPtr found(g_find_program_in_path(native.c_str()));
        if (found) {
            return {Kind::Executable, found.get()};
        }
        return {IsNotepad(cp932Program) ? Kind::TextEditor : Kind::Missing, {}};
    }
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        return {Kind::Missing, native};
    }
    if (S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0) {
        return {Kind::Executable, native};
    }
    return {Kind::Document, native};
}

IconSource ProgramIconSource(std::string_view cp932Program) {
    const ProgramTarget target = ResolveProgram(cp932Program);
    switch (target.kind) {
    case ProgramTarget::Kind::Executable:
        return DesktopEntryIcon(target.native);
    case ProgramTarget::Kind::TextEditor:
        return DefaultAppIconSource("text/plain");
    case ProgramTarget::Kind::Missing:
    case ProgramTarget::Kind::Document:
        break;
    }
    return {};
}

} // namespace mildas::desktop
