#pragma once
// A settings file in the Windows profile format: "[section]" lines and
// "key=value" lines, code page 932 bytes, CRLF line ends. Lines that are not
// read or written through this class (other sections, comments, unknown keys)
// are kept as they are when the file is written again.

#include "platform/atomic_file.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mildas {

class Profile final {
  public:
    // Longest value a read returns, as the Windows profile functions with a
    // buffer of 1024 bytes.
    static constexpr std::size_t MaxValueBytes = 1023;

    // Longest file read; a longer one is left as it is (Save writes nothing).
    static constexpr std::size_t MaxFileBytes = std::size_t{256} << 20;

    // The content of the file at path; an empty profile when it cannot be
    // read. A file that exists but is not read whole (unreadable, not a
    // regular file, longer than maxBytes) is never replaced by Save, so none
    // of its lines is lost.
    static Profile Load(const std::string& path, std::size_t maxBytes = MaxFileBytes);
    // Why the file was not read whole; success for a whole or missing file.
    const files::Status& LoadStatus() const noexcept { return loadStatus_; }
    static Profile Parse(std::string_view content);

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // Removes every line of the key in the sections of that name; the section
    // headers stay. False when there was no such key.
    bool DeleteKey(std::string_view section, std::string_view key);

    std::string Serialize() const;
    // Writes the whole profile atomically: on failure the previous file stays.
    files::Status Save(const std::string& path) const;
    files::Status Save(const std::string& path, files::SysCalls& sys) const;

  private:
    struct Line {
        std::string text; // the line as read or written, without its line end
        std::string name; // section name for a header, key for a key line
        bool header = false;
        bool keyLine = false;
    };
    std::vector<Line> lines_;
    files::Status loadStatus_;

    static Line MakeLine(std::string text);
    std::size_t SectionEnd(std::size_t header) const;
};

// Parses an integer as the settings file stores it: decimal, or hexadecimal
// with a "$" prefix or a "0x"/"0X" prefix followed by at least one digit;
// nothing for anything else or a value outside the 32-bit range.
std::optional<int> ParseProfileInteger(std::string_view text);

} // namespace mildas
