#pragma once
// Stored paths and the host's file names. A catalogue keeps each path as its
// program wrote it, often on Windows: "C:\Users\太郎\見積書.doc" or
// "\\server\共有\議事録.txt" in code page 932 with "\" separators. The path
// map turns such a path into a file name of this host through a table of
// rules (stored prefix → local folder) without ever changing the stored bytes,
// so the same catalogue still works where it was made.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas {

class Profile;

// One rule: paths that begin with Stored continue under Local.
struct PathRule {
    std::string Stored; // code page 932 bytes, as the catalogue holds paths
    std::string Local;  // native (UTF-8) bytes of a folder of this host
    bool operator==(const PathRule&) const = default;
};

class PathMap final {
  public:
    static constexpr std::size_t MaxRules = 20;

    PathMap() = default;
    explicit PathMap(std::vector<PathRule> rules) : rules_(std::move(rules)) {}

    const std::vector<PathRule>& Rules() const noexcept { return rules_; }

    // The index of the rule that applies to stored: the longest matching
    // prefix, the first of equally long ones; nothing when none matches.
    std::optional<std::size_t> RuleFor(std::string_view stored) const;

    // The native path of a stored path: through its rule; as it is (only
    // converted to native bytes) when no rule matches and it is no Windows
    // path; nothing for a Windows path no rule maps (its file is missing here).
    std::optional<std::string> Map(std::string_view stored) const;

    // The stored form of a native path: through the rule whose local folder
    // holds it (the longest such folder) when the stored form maps back to
    // the same native path, else the native path itself in code page 932.
    // Nothing when the result would not fit a record (more than 255 bytes,
    // or characters code page 932 cannot hold).
    std::optional<std::string> StoredPathFor(std::string_view native) const;

  private:
    std::vector<PathRule> rules_;
};

// A path that only Windows can resolve: "X:" at its start or "\\".
bool IsWindowsPath(std::string_view stored) noexcept;

// Whether stored begins with prefix the way Windows compares paths: single-byte
// letters without case, single-byte "\" and "/" alike, double-byte characters
// byte for byte (a trail byte 0x5C is no separator), and the prefix ending at
// a separator, after a drive's ":" or at the end of stored.
bool MatchesPrefix(std::string_view stored, std::string_view prefix) noexcept;

// Whether two stored folders or paths name the same place by that comparison.
bool SameStoredPath(std::string_view a, std::string_view b) noexcept;

// Index one past the last single-byte "\" or "/" of a stored path (or past the
// ":" of a bare drive, "C:name"), scanning by whole characters; 0 when none.
std::size_t StoredNameStart(std::string_view stored) noexcept;

// Code page 932 path bytes as native bytes, every single-byte "\" a "/".
std::string NativeFromStored(std::string_view cp932);

// Whether a regular file (or anything but a directory) exists at the native path.
bool NativeFileExists(const std::string& native);

// Why a rule cannot be kept in the settings file.
enum class RuleProblem {
    None,
    EmptyStored,      // no stored prefix
    StoredHasBar,     // a "|" in the stored prefix
    StoredTooLong,    // stored prefix longer than a stored path can be
    EmptyLocal,       // no local folder
    LocalNotAbsolute, // the local folder does not begin with "/"
    LocalNotCp932,    // the local folder has characters code page 932 cannot hold
    LineBreak,        // a line break or other control character on either side
    TooLong,          // the value is longer than the settings file can give back
};
RuleProblem CheckRule(const PathRule& rule);

// The rules as the settings file holds them: section [PathMap], keys Map1 …
// Map20, each "stored prefix|local folder" in code page 932.
struct PathMapSettings {
    PathMap Map;
    // Keys whose value is no readable rule. They are left as they are when
    // the rules are written, and take up their slots.
    std::vector<std::string> UnreadableKeys;

    // How many rules can still be written beside the unreadable ones.
    std::size_t Capacity() const noexcept { return PathMap::MaxRules - UnreadableKeys.size(); }
};

inline constexpr std::string_view PathMapSection = "PathMap";

PathMapSettings ReadPathMap(const Profile& profile);

// Writes rules into the free slots in order (the slots of unreadable keys are
// skipped) and removes the keys of slots left over. Only the [PathMap] section
// changes. False, with the profile unchanged, when a rule cannot be kept
// (CheckRule) or there are more rules than free slots.
bool WritePathMap(Profile& profile, const std::vector<PathRule>& rules);

} // namespace mildas
