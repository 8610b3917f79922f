#pragma once
// File types and their default applications, from the desktop's own
// databases: shared-mime-info for types, mimeapps.list and desktop entries
// for applications. Plain C++; the widget edge turns IconSource into a QIcon.
//
// Documents are native paths (a stored path already mapped, PathMap);
// program settings are code page 932 bytes as the settings file holds them.
// Call from one thread only (the user-interface thread).

#include <string>
#include <string_view>
#include <vector>

namespace mildas::desktop {

// Where an icon comes from: names to look up in the icon theme, best first,
// or an image file. Both empty: no icon.
struct IconSource {
    std::vector<std::string> themeNames;
    std::string file; // native path
    bool empty() const noexcept { return themeNames.empty() && file.empty(); }
};

// The content type of the file, judged by its name and its content; empty
// when the file cannot be examined (missing, no access).
std::string ContentType(std::string_view nativePath);

// The icon of the default application for a content type; empty when the
// type has no default application or the application names no icon.
IconSource DefaultAppIconSource(const std::string& contentType);

// Whether a content type is text: text/plain or a kind of it.
bool IsTextType(const std::string& contentType);

// The name the desktop shows for the default application of a content type;
// empty when the type has none.
std::string DefaultAppName(const std::string& contentType);

// An application the desktop registers for a content type.
struct AppChoice {
    std::string id;   // its desktop entry id ("org.gnome.gedit.desktop")
    std::string name; // the name the desktop shows
    IconSource icon;
    bool isDefault = false;
};

// The applications registered for a content type, those for the types it is
// a kind of included: the default one first, then the others as the desktop
// orders them, then entries its index lacks (those naming the type itself
// first), each once. Empty for an empty type.
std::vector<AppChoice> ApplicationsFor(const std::string& contentType);

// What a program setting (a tool's path, the default editor) stands for.
struct ProgramTarget {
    enum class Kind {
        Missing,    // no file at the path, or a bare name not found on PATH
        Executable, // a program to run: native holds its path
        Document,   // an existing file that is not a program: open it by its type
        TextEditor, // "notepad.exe" with no such program: the default application for text/plain
    };
    Kind kind = Kind::Missing;
    std::string native; // the program's or document's native path
};

// A name without "/" is looked up on PATH; anything else is a path (relative
// ones from the current directory).
ProgramTarget ResolveProgram(std::string_view cp932Program);

// The default editor setting: as ResolveProgram, except that a setting
// naming no program that can be found here stands for the desktop's default
// application for text/plain, as "notepad.exe" does (kind TextEditor).
ProgramTarget ResolveEditor(std::string_view cp932Program);

// The icon of a program setting: the desktop entry whose Exec runs that
// program; for "notepad.exe" standing for the text editor, that
// application's icon. Empty for a missing file, a document or a program no
// desktop entry runs.
IconSource ProgramIconSource(std::string_view cp932Program);

} // namespace mildas::desktop
