/*
 * Answers which application belongs to a file type or a configured program name, and which icon
 * represents it, using GIO's application registry and the PATH. For files, ContentType yields the
 * type string that the default-application queries and ApplicationsFor take as input. For
 * programs, ResolveProgram classifies the name, and ResolveEditor and ProgramIconSource build on
 * that result. Failed lookups are not reported as errors: they come back as empty strings, lists
 * or icon sources, or as a target kind.
 */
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

// Ignores ASCII case and accepts the bare name only, so "NOTEPAD.EXE" matches while a name with a
// folder in front fails the length test.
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

// Copies what it needs out of the icon, which stays owned by the caller's GIO object. A null icon,
// one that is neither themed nor a file, or a file without a local path gives an empty source.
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

// Compares device and inode rather than path text, so a program reached through a symbolic link or
// a second hard link still matches.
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
        // Exec may hold a bare name or a full path; this lookup turns either into a path that
        // SameFile can examine, and entries whose program is not installed drop out.
        const GCharPtr found(g_find_program_in_path(executable));
        if (!found || !SameFile(program, found.get())) {
            continue;
        }
        IconSource source = FromGIcon(g_app_info_get_icon(app));
        // An entry without a usable icon must not end the search, since a later one for the same
        // program may have one.
        if (source.empty()) {
            continue;
        }
        if (g_app_info_should_show(app)) {
            return source;
        }
        // Only the first hidden match is kept, and it is returned only if the loop finds no shown
        // entry.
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
    // No error object is requested: a missing or unreadable file simply gives null. The flags let
    // symbolic links be followed, so a link has the type of its target.
    const GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                       G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                       G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) {
        return {};
    }
    // The string belongs to info, so it is copied before info is released.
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

bool IsTextType(const std::string& contentType) {
    // Subtypes count as well: text/x-csrc is a kind of text/plain in the shared type database.
    return !contentType.empty() && g_content_type_is_a(contentType.c_str(), "text/plain");
}

std::string DefaultAppName(const std::string& contentType) {
    if (contentType.empty()) {
        return {};
    }
    const GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    const char* name = app ? g_app_info_get_display_name(app.get()) : nullptr;
    return name != nullptr ? std::string(name) : std::string();
}

std::vector<AppChoice> ApplicationsFor(const std::string& contentType) {
    std::vector<AppChoice> choices;
    if (contentType.empty()) {
        return choices;
    }
    // The first addition of an id wins, so the order of the calls below sets both the order of the
    // list and the default mark: the preferred application comes back in the later sources, but
    // its isDefault entry stays. Applications without an id are left out.
    auto add = [&choices](GAppInfo* app, bool isDefault) {
        const char* id = g_app_info_get_id(app);
        if (id == nullptr) {
            return;
        }
        for (const AppChoice& known : choices) {
            if (known.id == id) {
                return;
            }
        }
        const char* name = g_app_info_get_display_name(app);
        choices.push_back(
            {id, name != nullptr ? name : id, FromGIcon(g_app_info_get_icon(app)), isDefault});
    };
    const GObjectPtr<GAppInfo> preferred(
        g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    if (preferred) {
        add(preferred.get(), true);
    }
    const GObjectListPtr registered(g_app_info_get_all_for_type(contentType.c_str()));
    for (GList* item = registered.get(); item != nullptr; item = item->next) {
        add(G_APP_INFO(item->data), false);
    }
    // The desktop's index of types (mimeinfo.cache) may miss entries, such as
    // those a user put into ~/.local/share/applications: every entry shown in
    // menus that names the type itself, then those naming a type it is a kind of.
    const GObjectListPtr all(g_app_info_get_all());
    // Two full passes keep exact matches ahead of broader ones. For text/x-csrc, an entry naming
    // that type is added in the first pass and one naming only text/plain in the second, where
    // exact matches turn up again and are dropped by id.
    for (const bool exact : {true, false}) {
        for (GList* item = all.get(); item != nullptr; item = item->next) {
            GAppInfo* app = G_APP_INFO(item->data);
            if (!g_app_info_should_show(app)) {
                continue;
            }
            const char** types = g_app_info_get_supported_types(app);
            for (; types != nullptr && *types != nullptr; ++types) {
                if (exact ? g_content_type_equals(contentType.c_str(), *types)
                          : g_content_type_is_a(contentType.c_str(), *types)) {
                    add(app, false);
                    break;
                }
            }
        }
    }
    return choices;
}

ProgramTarget ResolveProgram(std::string_view cp932Program) {
    using Kind = ProgramTarget::Kind;
    const std::string native = text::ToUtf8(cp932Program);
    if (native.empty()) {
        return {};
    }
    // A bare name is looked up in the PATH and never as a file in the current directory; a name
    // with a slash skips the PATH.
    if (native.find('/') == std::string::npos) {
        const GCharPtr found(g_find_program_in_path(native.c_str()));
        if (found) {
            return {Kind::Executable, found.get()};
        }
        // Tested only after the PATH lookup, so a real program called notepad.exe takes precedence
        // over the text editor.
        return {IsNotepad(cp932Program) ? Kind::TextEditor : Kind::Missing, {}};
    }
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        return {Kind::Missing, native};
    }
    // The regular-file test is needed because folders usually carry execute permission too; a
    // folder or a file the user may not execute becomes a Document.
    if (S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0) {
        return {Kind::Executable, native};
    }
    return {Kind::Document, native};
}

ProgramTarget ResolveEditor(std::string_view cp932Program) {
    ProgramTarget target = ResolveProgram(cp932Program);
    // An editor that cannot be found falls back to the text editor and its path is discarded; a
    // Document target is passed on unchanged.
    if (target.kind == ProgramTarget::Kind::Missing) {
        target = {ProgramTarget::Kind::TextEditor, {}};
    }
    return target;
}

IconSource ProgramIconSource(std::string_view cp932Program) {
    const ProgramTarget target = ResolveProgram(cp932Program);
    switch (target.kind) {
    case ProgramTarget::Kind::Executable:
        return DesktopEntryIcon(target.native);
    case ProgramTarget::Kind::TextEditor:
        // No program path is known here, so the icon is that of the default application for plain
        // text.
        return DefaultAppIconSource("text/plain");
    case ProgramTarget::Kind::Missing:
    case ProgramTarget::Kind::Document:
        break;
    }
    return {};
}

} // namespace mildas::desktop
