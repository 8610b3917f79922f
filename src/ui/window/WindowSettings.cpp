/*
 * Moves the window's settings between a WindowSettings value and the profile. The key lists are
 * templates in the header that call a visitor with key, member and rule; KeyReader and KeyWriter
 * are the two visitors, so reading and writing share the same keys. Overloads pick the conversion
 * from the member's type. The path rules and the Ocr switch go beside the visitors, through calls
 * of their own.
 */
#include "ui/window/WindowSettings.h"

#include "platform/profile.h"
#include "platform/text.h"

#include <utility>

namespace mildas::ui {

namespace {

// Replaces a member with the file's value when the key is there and its
// value passes the rule; leaves the default otherwise.
class KeyReader final {
  public:
    // Keeps a reference and a view, so both must outlive the reader; here it lives for one visit
    // call.
    KeyReader(const Profile& profile, std::string_view section)
        : profile_(profile), section_(section) {}

    void operator()(const std::string& key, int& member, ValueRule rule) const {
        if (const auto value = Integer(key, rule)) {
            member = *value;
        }
    }
    void operator()(const std::string& key, std::optional<int>& member, ValueRule rule) const {
        if (const auto value = Integer(key, rule)) {
            member = value;
        }
    }
    // Any integer other than 0 turns the switch on, so 2 or -1 reads as true.
    void operator()(const std::string& key, bool& member, ValueRule rule) const {
        if (const auto value = Integer(key, rule)) {
            member = *value != 0;
        }
    }
    void operator()(const std::string& key, std::string& member, ValueRule rule) const {
        if (auto value = Text(key, rule)) {
            member = std::move(*value);
        }
    }
    void operator()(const std::string& key, std::optional<std::string>& member,
                    ValueRule rule) const {
        if (auto value = Text(key, rule)) {
            member = std::move(value);
        }
    }

  private:
    // A missing key, text that does not parse and a number refused by the rule all come back as
    // nothing, which leaves the default standing. FontSize1=0 thus keeps 11, while WindowTop=-5 is
    // taken, as its rule is Any.
    std::optional<int> Integer(const std::string& key, ValueRule rule) const {
        const auto text = profile_.Find(section_, key);
        const auto value = text ? ParseProfileInteger(*text) : std::nullopt;
        if (value && rule == ValueRule::Positive && *value <= 0) {
            return std::nullopt;
        }
        return value;
    }
    // The limit counts bytes, not characters: a path of 255 bytes is taken, one of 256 keeps the
    // default. Text is refused whole rather than cut, since a shortened path would name something
    // else.
    std::optional<std::string> Text(const std::string& key, ValueRule rule) const {
        auto value = profile_.Find(section_, key);
        if (value && rule == ValueRule::PathBytes &&
            value->size() > SettingsDefaults::MaxPathBytes) {
            return std::nullopt;
        }
        return value;
    }

    const Profile& profile_;
    std::string_view section_;
};

// Takes the rule only to match the call the key lists make; values are written unchecked, so one
// that breaks its rule is dropped by the next read.
class KeyWriter final {
  public:
    KeyWriter(Profile& profile, std::string_view section) : profile_(profile), section_(section) {}

    void operator()(const std::string& key, int value, ValueRule) const {
        profile_.WriteInteger(section_, key, value);
    }
    // An empty optional writes nothing, and a value the file already has for that key stays there.
    void operator()(const std::string& key, const std::optional<int>& value, ValueRule) const {
        if (value) {
            profile_.WriteInteger(section_, key, *value);
        }
    }
    void operator()(const std::string& key, bool value, ValueRule) const {
        profile_.WriteInteger(section_, key, value ? 1 : 0);
    }
    void operator()(const std::string& key, const std::string& value, ValueRule) const {
        profile_.WriteString(section_, key, value);
    }
    void operator()(const std::string& key, const std::optional<std::string>& value,
                    ValueRule) const {
        if (value) {
            profile_.WriteString(section_, key, *value);
        }
    }

  private:
    Profile& profile_;
    std::string_view section_;
};

} // namespace

std::array<std::string, 5> DefaultMarkerNames() {
    // The stem is converted first because the settings hold file bytes, not UTF-8; the digits are
    // the same in both.
    const std::string stem = text::FromUtf8("マーカー").bytes;
    std::array<std::string, 5> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = stem + std::to_string(i + 1);
    }
    return names;
}

std::array<std::string, 5> DefaultToolCaptions() {
    std::array<std::string, 5> captions;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        captions[i] = "Tool" + std::to_string(i + 1);
    }
    return captions;
}

WindowSettings ReadWindowSettings(const Profile& profile) {
    WindowSettings settings;
    VisitSettingsKeys(settings, KeyReader(profile, SettingsSection));
    settings.PathMaps = ReadPathMap(profile);
    // A file without the key reads as 1, so recognition is on unless it was turned off.
    settings.Ocr = profile.ReadInteger(BackgroundSection, "Ocr", 1) != 0;
    VisitOptionKeys(settings, KeyReader(profile, OptionsSection));
    return settings;
}

void WriteWindowSettings(Profile& profile, const WindowSettings& settings) {
    VisitSettingsKeys(settings, KeyWriter(profile, SettingsSection));
    // Rules that cannot be kept were refused when they were entered.
    WritePathMap(profile, settings.PathMaps.Map.Rules());
    profile.WriteInteger(BackgroundSection, "Ocr", settings.Ocr ? 1 : 0);
    VisitOptionKeys(settings, KeyWriter(profile, OptionsSection));
}

} // namespace mildas::ui
