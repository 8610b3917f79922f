/*
 * Holds a settings file as a list of lines and answers reads and edits from that list. Parse
 * splits the bytes and MakeLine marks each line as a section header, a key line or neither; Load
 * is Parse plus a record of how the reading went. Both typed reads go through Find, and both
 * writes through WriteString, which takes the first matching section and key just as Find does, so
 * a written key is the one read back. Save joins the lines again, but refuses when the recorded
 * load status is a failure.
 */
#include "platform/profile.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdint>

namespace mildas {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Section and key names compare without regard to ASCII case, as on Windows.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// The sign comes before the prefix, so "-$10" is -16. The whole trimmed text must be a number:
// "12abc" gives nothing, not 12.
std::optional<int> ParseProfileInteger(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        // With the prefix removed, a lone "$" leaves an empty text and is refused below. A bare
        // "0x" is too short for the next branch, stays decimal and fails at its "x".
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit sum cannot overflow, however long the text is.
        if (value > 0xFFFFFFFFLL) {
            return std::nullopt;
        }
    }
    if (negative) {
        // Negated before the range check, so "-2147483648" is accepted while "2147483648" is not.
        value = -value;
    }
    // Hexadecimal values fill all 32 bits ($FFFFFFFF is -1); decimal ones must fit.
    if (base == 16 && value > INT32_MAX) {
        // $FFFFFFFE is 4294967294, and less 4294967296 that is -2. A negated value is never above
        // INT32_MAX, so "-$FFFFFFFF" skips this step and is refused by the range check.
        value -= 0x100000000LL;
    }
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// A line starting with "[" but lacking "]" is neither header nor key line, even if it holds "=".
// It then belongs to the section around it and is only carried along.
Profile::Line Profile::MakeLine(std::string text) {
    Line line;
    const std::string_view t = Trim(text);
    if (t.size() >= 2 && t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            line.header = true;
            line.name = std::string(Trim(t.substr(1, close - 1)));
        }
    } else if (!t.empty() && t.front() != ';') {
        const std::size_t eq = t.find('=');
        if (eq != std::string_view::npos) {
            line.keyLine = true;
            line.name = std::string(Trim(t.substr(0, eq)));
        }
    }
    // Moved last, because t is a view into text and the names above are copied out of it.
    line.text = std::move(text);
    return line;
}

Profile Profile::Parse(std::string_view content) {
    Profile p;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        std::string_view raw = content.substr(0, end);
        // Without a line feed, end is npos and end + 1 would wrap to 0, so nothing would be
        // removed and the loop would not end. A line feed at the very end of the content adds no
        // empty line.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        p.lines_.push_back(MakeLine(std::string(raw)));
    }
    return p;
}

Profile Profile::Load(const std::string& path, std::size_t maxBytes) {
    std::string content;
    bool complete = false;
    files::Status status = files::ReadFile(path, maxBytes, content, &complete);
    // A missing file counts as an empty profile with a successful status, so that Save can create
    // it. Any other error is kept in loadStatus_ below.
    if (status.Error() == ENOENT) {
        return Profile{};
    }
    Profile p = Parse(content);
    // ReadFile can succeed and still stop at maxBytes; that case is turned into a failure here so
    // that Save refuses it too.
    if (status && !complete) {
        status = files::Status::Failure("read", path, "it is longer than the program reads");
    }
    p.loadStatus_ = std::move(status);
    return p;
}

// The index one past the section's last line: the next header, or lines_.size() for the last
// section.
std::size_t Profile::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && !lines_[i].header) {
        ++i;
    }
    return i;
}

// When sections of the same name repeat, the search goes on into the later ones until the key
// turns up. Lines before the first header belong to no section and are never found.
std::optional<std::string> Profile::Find(std::string_view section, std::string_view key) const {
    for (std::size_t h = 0; h < lines_.size(); ++h) {
        if (!lines_[h].header || !SameName(lines_[h].name, section)) {
            continue;
        }
        const std::size_t end = SectionEnd(h);
        for (std::size_t i = h + 1; i < end; ++i) {
            if (lines_[i].keyLine && SameName(lines_[i].name, key)) {
                const std::string_view text = lines_[i].text;
                // The find cannot fail, since a key line has a "=". The first one splits the line,
                // so "a=b=c" has the value "b=c".
                std::string_view value = Trim(text.substr(text.find('=') + 1));
                // Matching quotes around a value are not part of it.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                    value.back() == value.front()) {
                    // Only one pair is taken off, after the trimming, so blanks inside the quotes
                    // stay part of the value.
                    value = value.substr(1, value.size() - 2);
                }
                return std::string(value.substr(0, MaxValueBytes));
            }
        }
    }
    return std::nullopt;
}

std::string Profile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto v = Find(section, key);
    // A key that is present with an empty value gives the empty string, not the fallback.
    return v ? std::move(*v) : std::string(fallback);
}

int Profile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    const auto v = Find(section, key);
    if (!v) {
        return fallback;
    }
    return ParseProfileInteger(*v).value_or(fallback);
}

void Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string text;
    text.reserve(key.size() + value.size() + 1);
    text.append(key).append(1, '=').append(value);
    for (std::size_t h = 0; h < lines_.size(); ++h) {
        if (!lines_[h].header || !SameName(lines_[h].name, section)) {
            continue;
        }
        const std::size_t end = SectionEnd(h);
        // Starts at the header, so a section without keys gets the new line directly below it.
        std::size_t lastKey = h;
        for (std::size_t i = h + 1; i < end; ++i) {
            if (lines_[i].keyLine) {
                if (SameName(lines_[i].name, key)) {
                    lines_[i] = MakeLine(std::move(text));
                    return;
                }
                lastKey = i;
            }
        }
        // Placed after the last key rather than at the section's end, so trailing blank lines and
        // comments stay below it. With the header at 4, keys at 5 and 6 and a blank line at 7, the
        // new key goes to 7 and the blank line to 8.
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1),
                      MakeLine(std::move(text)));
        return;
    }
    std::string header;
    header.reserve(section.size() + 2);
    header.append(1, '[').append(section).append(1, ']');
    lines_.push_back(MakeLine(std::move(header)));
    lines_.push_back(MakeLine(std::move(text)));
}

void Profile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

bool Profile::DeleteKey(std::string_view section, std::string_view key) {
    bool inSection = false;
    bool deleted = false;
    for (std::size_t i = 0; i < lines_.size();) {
        const Line& line = lines_[i];
        if (line.header) {
            inSection = SameName(line.name, section);
        } else if (inSection && line.keyLine && SameName(line.name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            deleted = true;
            // The next line has moved into index i, so i must not advance. The reference line no
            // longer denotes the erased line and must not be used after the erase.
            continue;
        }
        ++i;
    }
    return deleted;
}

std::string Profile::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out += line.text;
        // Parse dropped the line ends, so a file that had bare line feeds is written with CRLF
        // throughout, and the last line gets an end as well.
        out += "\r\n";
    }
    return out;
}

files::Status Profile::Save(const std::string& path) const {
    return Save(path, files::RealSysCalls());
}

files::Status Profile::Save(const std::string& path, files::SysCalls& sys) const {
    if (!loadStatus_) {
        // Writing would drop the lines that were not read.
        return files::Status::Failure("write", path,
                                      "left as it is, since it was not read whole (" +
                                          loadStatus_.Why() + ")");
    }
    return files::WriteFileAtomically(path, Serialize(), sys);
}

} // namespace mildas
