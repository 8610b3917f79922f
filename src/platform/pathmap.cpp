/*
 * Translates between paths stored in code page 932 and native UTF-8 paths by a table of prefix
 * rules, and keeps that table in a settings profile. Reading splits each settings value at its
 * first bar and lets CheckRule decide whether it becomes a rule; writing applies the same check,
 * so what is written can be read back. Map goes from stored to native by the longest matching
 * prefix. StoredPathFor goes the other way and accepts a result only if Map leads back to the same
 * native path. Scans of stored text step by whole characters, because the second byte of a
 * double-byte character can equal a backslash or a bar.
 */
#include "platform/pathmap.h"

#include "platform/datetime.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace mildas {

namespace {

// Limits both a rule's prefix in CheckRule and a finished path in StoredPathFor; counted in code
// page 932 bytes, not characters.
constexpr std::size_t MaxStoredPathBytes = 255;

// Looks at one byte only. The caller must know that the byte is a whole character, since 0x5C also
// occurs as a trail byte.
bool IsSeparator(char c) noexcept {
    return c == '\\' || c == '/';
}

// Folds ASCII letters alone, whatever the locale; other bytes come back unchanged.
char FoldLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether the character at s[i] is a single-byte path separator.
bool SeparatorAt(std::string_view s, std::size_t i) noexcept {
    return i < s.size() && text::CharLength(s, i) == 1 && IsSeparator(s[i]);
}

// Whether stored begins with prefix, character by character, by the Windows
// comparison; lastIsBoundary tells whether the prefix ends in "\", "/" or ":".
bool SameCharacters(std::string_view stored, std::string_view prefix, bool& lastIsBoundary) {
    std::size_t i = 0;
    lastIsBoundary = false;
    while (i < prefix.size()) {
        if (i >= stored.size()) {
            return false;
        }
        // The lengths must agree before any bytes are compared, so a single byte is never matched
        // against half of a double-byte character and both strings advance together.
        const std::size_t len = text::CharLength(prefix, i);
        if (text::CharLength(stored, i) != len) {
            return false;
        }
        if (len == 1) {
            const char a = stored[i];
            const char b = prefix[i];
            if (!(IsSeparator(a) && IsSeparator(b)) && FoldLetter(a) != FoldLetter(b)) {
                return false;
            }
            lastIsBoundary = IsSeparator(b) || b == ':';
        } else {
            if (stored.compare(i, len, prefix, i, len) != 0) {
                return false;
            }
            // A trail byte 0x5C at the end of the prefix is part of a character, so it does not
            // count as a boundary.
            lastIsBoundary = false;
        }
        i += len;
    }
    return true;
}

// The native bytes of a folder followed by the rest of a path.
std::string Join(std::string_view folder, std::string_view rest) {
    std::string out(folder);
    if (rest.empty()) {
        return out;
    }
    // A folder of "/" already ends in the separator: "/" and "a" give "/a", while "/mnt/d" and "a"
    // give "/mnt/d/a".
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += rest;
    return out;
}

// The local folder's length without its trailing "/" (but "/" itself kept).
std::size_t FolderLength(std::string_view local) noexcept {
    std::size_t n = local.size();
    while (n > 1 && local[n - 1] == '/') {
        --n;
    }
    return n;
}

bool HasControlCharacter(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size(); i += text::CharLength(s, i)) {
        if (text::CharLength(s, i) == 1 && static_cast<unsigned char>(s[i]) < 0x20) {
            return true;
        }
    }
    return false;
}

// The first single-byte "|" (a trail byte 0x7C, as in ポ, is not one).
std::size_t FindBar(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size(); i += text::CharLength(s, i)) {
        if (s[i] == '|' && text::CharLength(s, i) == 1) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Code page 932 to native bytes, or nothing for bytes that form no character.
std::optional<std::string> StrictNative(std::string_view cp932) {
    std::string out = text::ToUtf8(cp932);
    // No character of code page 932 maps to U+FFFD, the mark of a bad byte.
    if (out.find("\xEF\xBF\xBD") != std::string::npos) {
        return std::nullopt;
    }
    return out;
}

std::string SlotKey(std::size_t slot) {
    return "Map" + std::to_string(slot);
}

// The settings value of a rule, quoted where the reading would otherwise
// lose blanks at its ends or quotes around it.
std::string RuleValue(std::string_view stored, std::string_view localCp932) {
    std::string value;
    // The three extra bytes are the bar and a possible pair of quotes.
    value.reserve(stored.size() + localCp932.size() + 3);
    value.append(stored).append(1, '|').append(localCp932);
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // The quotes may come from different sides: prefix "C: with a leading quote and folder /x"
    // with a trailing one join into a value that looks quoted as a whole. The bar keeps the value
    // from being empty, so front and back are valid.
    const bool quotedLook = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                            value.back() == value.front();
    if (blank(value.front()) || blank(value.back()) || quotedLook) {
        value = '"' + value + '"';
    }
    return value;
}

} // namespace

bool IsWindowsPath(std::string_view stored) noexcept {
    if (stored.size() >= 2 && stored[1] == ':') {
        const char d = FoldLetter(stored[0]);
        if (d >= 'A' && d <= 'Z') {
            return true;
        }
    }
    return stored.size() >= 2 && stored[0] == '\\' && stored[1] == '\\';
}

bool MatchesPrefix(std::string_view stored, std::string_view prefix) noexcept {
    // An empty prefix would otherwise pass the comparison without a single character checked.
    if (prefix.empty()) {
        return false;
    }
    bool boundary = false;
    if (!SameCharacters(stored, prefix, boundary)) {
        return false;
    }
    // The prefix C:\Work matches C:\Work and C:\Work\a but not C:\Workshop, where an ordinary
    // letter follows. The prefix C: ends at a boundary itself and so matches C:name too.
    return boundary || prefix.size() == stored.size() || SeparatorAt(stored, prefix.size());
}

bool SameStoredPath(std::string_view a, std::string_view b) noexcept {
    bool boundary = false;
    return a.size() == b.size() && SameCharacters(a, b, boundary);
}

std::size_t StoredNameStart(std::string_view stored) noexcept {
    std::size_t start = 0;
    for (std::size_t i = 0; i < stored.size(); i += text::CharLength(stored, i)) {
        if (text::CharLength(stored, i) == 1 && IsSeparator(stored[i])) {
            start = i + 1;
        }
    }
    // Reached only when no separator was found, so C:name gives 2, while 1:name stays at 0 because
    // a digit is no drive.
    if (start == 0 && stored.size() >= 2 && stored[1] == ':' && IsWindowsPath(stored)) {
        start = 2;
    }
    return start;
}

std::string NativeFromStored(std::string_view cp932) {
    std::string slashed(cp932);
    for (std::size_t i = 0; i < slashed.size(); i += text::CharLength(slashed, i)) {
        if (slashed[i] == '\\' && text::CharLength(slashed, i) == 1) {
            // One single-byte character replaces another, so the loop's next step from this index
            // stays right.
            slashed[i] = '/';
        }
    }
    return text::ToUtf8(slashed);
}

bool NativeFileExists(const std::string& native) {
    return datetime::FileLastWrite(native).has_value();
}

std::optional<std::size_t> PathMap::RuleFor(std::string_view stored) const {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < rules_.size(); ++k) {
        const std::string& prefix = rules_[k].Stored;
        // Strictly longer, so the earlier of two equally long prefixes stays; the size test also
        // spares needless comparisons.
        if ((!best || prefix.size() > rules_[*best].Stored.size()) &&
            MatchesPrefix(stored, prefix)) {
            best = k;
        }
    }
    return best;
}

std::optional<std::string> PathMap::Map(std::string_view stored) const {
    if (const auto k = RuleFor(stored)) {
        // A match has the same byte length on both sides, so the prefix's size is also where the
        // rest begins. With C:\Work mapped to /home/w, c:/work/a\b.txt leaves /a\b.txt, which
        // becomes a/b.txt and then /home/w/a/b.txt.
        std::string_view rest = stored.substr(rules_[*k].Stored.size());
        while (!rest.empty() && IsSeparator(rest.front())) {
            rest.remove_prefix(1);
        }
        return Join(rules_[*k].Local, NativeFromStored(rest));
    }
    if (IsWindowsPath(stored)) {
        return std::nullopt;
    }
    // A path registered on this computer: its bytes, only converted.
    return text::ToUtf8(stored);
}

std::optional<std::string> PathMap::StoredPathFor(std::string_view native) const {
    // The trip back through Map catches a candidate that another rule with a longer prefix would
    // claim and send to a different folder.
    auto fits = [this, native](const std::string& stored) {
        return stored.size() <= MaxStoredPathBytes && Map(stored) == native;
    };
    // The rule with the longest local folder that holds the path.
    std::optional<std::size_t> best;
    std::size_t bestLength = 0;
    for (std::size_t k = 0; k < rules_.size(); ++k) {
        const std::string_view local = rules_[k].Local;
        // Trailing slashes are left out, so the folder /mnt/d/ also holds the path /mnt/d itself.
        const std::size_t n = FolderLength(local);
        const bool holds = native.substr(0, n) == local.substr(0, n) &&
                           (native.size() == n || local[n - 1] == '/' || native[n] == '/');
        if (n > 0 && holds && (!best || n > bestLength)) {
            best = k;
            bestLength = n;
        }
    }
    if (best) {
        const std::string& prefix = rules_[*best].Stored;
        std::string_view rest = native.substr(bestLength);
        while (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        }
        if (auto restCp932 = text::FromUtf8Exact(rest)) {
            // The rest takes the separator the prefix is written with.
            const bool backslashes = IsWindowsPath(prefix) || prefix.find('\\') != prefix.npos;
            if (backslashes) {
                for (char& c : *restCp932) {
                    // "/" is never a trail byte, so no character is split.
                    c = c == '/' ? '\\' : c;
                }
            }
            std::string stored = prefix;
            if (!restCp932->empty() && !SeparatorAt(stored, stored.size() - 1)) {
                stored += backslashes ? '\\' : '/';
            }
            stored += *restCp932;
            if (fits(stored)) {
                return stored;
            }
        }
    }
    // Also reached when the rule's form failed: the rest had no exact conversion, the result was
    // too long, or it did not map back.
    auto plain = text::FromUtf8Exact(native);
    if (plain && fits(*plain)) {
        return plain;
    }
    return std::nullopt;
}

// Returns the first problem found, so the order matters: the folder must be non-empty before its
// first byte is read, and convertible before its converted bytes are examined.
RuleProblem CheckRule(const PathRule& rule) {
    if (rule.Stored.empty()) {
        return RuleProblem::EmptyStored;
    }
    // The reader splits at the first bar, so one in the prefix would move the split. One in the
    // local folder does no harm.
    if (FindBar(rule.Stored) != std::string_view::npos) {
        return RuleProblem::StoredHasBar;
    }
    if (rule.Stored.size() > MaxStoredPathBytes) {
        return RuleProblem::StoredTooLong;
    }
    if (rule.Local.empty()) {
        return RuleProblem::EmptyLocal;
    }
    if (rule.Local.front() != '/') {
        return RuleProblem::LocalNotAbsolute;
    }
    const auto local = text::FromUtf8Exact(rule.Local);
    if (!local) {
        return RuleProblem::LocalNotCp932;
    }
    if (HasControlCharacter(rule.Stored) || HasControlCharacter(*local)) {
        return RuleProblem::LineBreak;
    }
    // Measures the value as it would be written, including the bar and any added quotes.
    if (RuleValue(rule.Stored, *local).size() > Profile::MaxValueBytes) {
        return RuleProblem::TooLong;
    }
    return RuleProblem::None;
}

PathMapSettings ReadPathMap(const Profile& profile) {
    PathMapSettings settings;
    std::vector<PathRule> rules;
    for (std::size_t slot = 1; slot <= PathMap::MaxRules; ++slot) {
        std::string key = SlotKey(slot);
        const auto value = profile.Find(PathMapSection, key);
        if (!value) {
            // An absent key is neither a rule nor unreadable, so its slot stays free. Gaps close
            // on reading: Map1 and Map3 become rules 0 and 1.
            continue;
        }
        const std::size_t bar = FindBar(*value);
        std::optional<PathRule> rule;
        // Both sides must be whole characters, or writing them back would change them.
        if (bar != std::string::npos && StrictNative(std::string_view(*value).substr(0, bar))) {
            if (auto local = StrictNative(std::string_view(*value).substr(bar + 1))) {
                // The prefix keeps its raw bytes, and only the folder is converted; the conversion
                // of the prefix served as a check alone.
                PathRule r{value->substr(0, bar), std::move(*local)};
                if (CheckRule(r) == RuleProblem::None) {
                    rule = std::move(r);
                }
            }
        }
        if (rule) {
            rules.push_back(std::move(*rule));
        } else {
            settings.UnreadableKeys.push_back(std::move(key));
        }
    }
    settings.Map = PathMap(std::move(rules));
    return settings;
}

bool WritePathMap(Profile& profile, const std::vector<PathRule>& rules) {
    // Read first to learn which slots hold unreadable values, as those are neither counted as free
    // nor overwritten.
    const PathMapSettings present = ReadPathMap(profile);
    if (rules.size() > present.Capacity()) {
        return false;
    }
    // All values are built before the first write, so a bad rule late in the list leaves the
    // profile untouched.
    std::vector<std::string> values;
    values.reserve(rules.size());
    for (const PathRule& rule : rules) {
        if (CheckRule(rule) != RuleProblem::None) {
            return false;
        }
        // CheckRule has just shown that the folder converts, so the result is there to
        // dereference.
        values.push_back(RuleValue(rule.Stored, *text::FromUtf8Exact(rule.Local)));
    }
    auto unreadable = [&present](const std::string& key) {
        for (const std::string& k : present.UnreadableKeys) {
            if (k == key) {
                return true;
            }
        }
        return false;
    };
    // Counts the values placed, apart from the slot number. With Map2 unreadable, two rules go to
    // Map1 and Map3, and Map4 to Map20 are deleted; the capacity check above ensures that the
    // slots suffice.
    std::size_t next = 0;
    for (std::size_t slot = 1; slot <= PathMap::MaxRules; ++slot) {
        const std::string key = SlotKey(slot);
        if (unreadable(key)) {
            continue;
        }
        if (next < values.size()) {
            profile.WriteString(PathMapSection, key, values[next++]);
        } else {
            profile.DeleteKey(PathMapSection, key);
        }
    }
    return true;
}

} // namespace mildas
