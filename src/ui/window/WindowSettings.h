#pragma once
// The main window's settings as one plain value, and their place in the
// settings file: the [MILDAS] section, the path rules of [PathMap] and the
// background text work's [Background] and the [Options] of this program
// that [MILDAS] never had. VisitSettingsKeys and VisitOptionKeys name every
// key of their section once, with the member it fills and the check a read
// makes; reading and writing both go through them.
// Text is code page 932 bytes as the file holds it; the window converts it
// when it applies the value to its widgets and collects it back. Plain C++,
// no Qt.

#include "platform/pathmap.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mildas {
class Profile;
}

namespace mildas::ui {

inline constexpr std::string_view SettingsSection = "MILDAS";
// The background text work's own section.
inline constexpr std::string_view BackgroundSection = "Background";
inline constexpr std::string_view OptionsSection = "Options";

// Defaults of the settings that have fixed ones.
struct SettingsDefaults {
    static constexpr int WindowWidth = 640;
    static constexpr int WindowHeight = 480;
    static constexpr int FontSize = 11;
    static constexpr int ViewMode = 1;
    static constexpr std::array<int, 5> MarkerColors{0xFF0000, 0x0000FF, 0x008000, 0x00FFFF,
                                                     0xFFFF00};
    static constexpr std::array<int, 4> HeaderWidths{290, 124, 124, 55};
    // The longest tool path or default editor a read takes.
    static constexpr std::size_t MaxPathBytes = 255;
    static constexpr int ResultsPaneHeight = 180;
};

// "マーカー1" … "マーカー5" and "Tool1" … "Tool5" as the file holds them.
std::array<std::string, 5> DefaultMarkerNames();
std::array<std::string, 5> DefaultToolCaptions();

struct WindowSettings {
    int CurrentPage = 0; // the tab selected after loading
    std::string FontName = "System";
    int FontSize = SettingsDefaults::FontSize; // points
    // Nothing where the default is a place of this computer, which the
    // window knows: the catalogue's default path, the home directory, the
    // window centred on the screen.
    std::optional<std::string> DataFile;
    int WindowWidth = SettingsDefaults::WindowWidth;
    int WindowHeight = SettingsDefaults::WindowHeight;
    std::optional<int> WindowTop;
    std::optional<int> WindowLeft;
    std::optional<std::string> CurrentDir;     // first folder of the registration file dialog
    int ViewMode = SettingsDefaults::ViewMode; // 0 list view, anything else icon view
    std::array<std::string, 5> MarkerNames = DefaultMarkerNames();    // markers 1 to 5
    std::array<int, 5> MarkerColors = SettingsDefaults::MarkerColors; // 0x00BBGGRR
    std::array<int, 4> HeaderWidths = SettingsDefaults::HeaderWidths; // the first folder's
    std::array<std::string, 5> ToolPaths;                             // tools 1 to 5
    std::array<std::string, 5> ToolCaptions = DefaultToolCaptions();
    std::string DefaultEditor = "notepad.exe";
    PathMapSettings PathMaps; // [PathMap]
    // [Background] Ocr: image files and PDF page images recognised in the
    // background (1, the default) or not (0).
    bool Ocr = true;

    // [Options]
    bool ResultsPaneVisible = false; // the search results pane under the lists
    int ResultsPaneHeight = SettingsDefaults::ResultsPaneHeight;
    bool SearchAllFolders = false; // the find dialog's すべてのフォルダ
    bool NewDocsFindBody = false;  // the registration dialog starts with 文書内検索 する
};

// What a read asks of a value before it replaces the default.
enum class ValueRule {
    Any,       // any text; any integer the file format can hold
    Positive,  // an integer above 0
    PathBytes, // text of at most SettingsDefaults::MaxPathBytes bytes
};

// Calls visit(key, member, rule) for every key of [MILDAS] in the order the
// keys are written; Settings is WindowSettings or const WindowSettings.
template <class Settings, class Visit> void VisitSettingsKeys(Settings& s, Visit&& visit) {
    auto numbered = [](std::string_view stem, std::size_t i, std::string_view tail = {}) {
        return std::string(stem) + std::to_string(i + 1) + std::string(tail);
    };
    visit(std::string("CurrentPage"), s.CurrentPage, ValueRule::Any);
    visit(std::string("FontName1"), s.FontName, ValueRule::Any);
    visit(std::string("FontSize1"), s.FontSize, ValueRule::Positive);
    visit(std::string("DataFile"), s.DataFile, ValueRule::Any);
    visit(std::string("WindowWidth"), s.WindowWidth, ValueRule::Any);
    visit(std::string("WindowHeight"), s.WindowHeight, ValueRule::Any);
    visit(std::string("WindowTop"), s.WindowTop, ValueRule::Any);
    visit(std::string("WindowLeft"), s.WindowLeft, ValueRule::Any);
    visit(std::string("CurrentDir"), s.CurrentDir, ValueRule::Any);
    visit(std::string("ViewMode"), s.ViewMode, ValueRule::Any);
    for (std::size_t i = 0; i < 5; ++i) {
        visit(numbered("Marker", i), s.MarkerNames[i], ValueRule::Any);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        visit(numbered("Marker", i, "Color"), s.MarkerColors[i], ValueRule::Any);
    }
    visit(std::string("DocNameWidth"), s.HeaderWidths[0], ValueRule::Any);
    visit(std::string("ShowWidth"), s.HeaderWidths[1], ValueRule::Any);
    visit(std::string("UpdateWidth"), s.HeaderWidths[2], ValueRule::Any);
    visit(std::string("FileNameWidth"), s.HeaderWidths[3], ValueRule::Any);
    for (std::size_t i = 0; i < 5; ++i) {
        visit(numbered("Tool", i), s.ToolPaths[i], ValueRule::PathBytes);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        visit(numbered("ToolCaption", i), s.ToolCaptions[i], ValueRule::Any);
    }
    visit(std::string("DefaultEditor"), s.DefaultEditor, ValueRule::PathBytes);
}

// Calls visit(key, member, rule) for every key of [Options]; a bool is
// written 0 or 1 and read as any integer other than 0.
template <class Settings, class Visit> void VisitOptionKeys(Settings& s, Visit&& visit) {
    visit(std::string("ResultsPane"), s.ResultsPaneVisible, ValueRule::Any);
    visit(std::string("ResultsPaneHeight"), s.ResultsPaneHeight, ValueRule::Positive);
    visit(std::string("SearchAllFolders"), s.SearchAllFolders, ValueRule::Any);
    visit(std::string("NewDocsFindBody"), s.NewDocsFindBody, ValueRule::Any);
}

// The settings the profile holds: each key's value when it passes its rule,
// else the default; the path rules of [PathMap].
WindowSettings ReadWindowSettings(const Profile& profile);

// Writes every key of [MILDAS] (an optional one only when it holds a value),
// the path rules and [Options]. Keys already in the file are replaced where they stand,
// new ones follow the section's last key; other lines stay as they are.
void WriteWindowSettings(Profile& profile, const WindowSettings& settings);

} // namespace mildas::ui
