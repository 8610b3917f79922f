#pragma once
// The body test written the plain way, as the model the engine is compared
// with: the whole input split into lines, each line tested on its own.

#include "platform/text.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mildas::search::reference {

inline std::string AsciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return s;
}

// The UTF-8 form counts only on UTF-8 character boundaries of the input:
// no lead byte (0xC0 and above) just before, no continuation byte just after.
inline bool ReferenceBody(std::string_view data, std::string_view pattern, bool matchCase) {
    if (pattern.empty()) {
        return false;
    }
    data = data.substr(0, data.find('\x1A'));
    std::vector<std::pair<std::size_t, std::string>> lines; // offset in data, bytes
    std::size_t start = 0;
    std::string line;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            lines.emplace_back(start, line);
            line.clear();
            if (i + 1 < data.size() && data[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        } else {
            line += data[i];
        }
    }
    lines.emplace_back(start, line);

    const std::string utf8 = text::ToUtf8(pattern);
    const bool tryUtf8 = utf8 != pattern && utf8.find("\xEF\xBF\xBD") == std::string::npos;
    auto onBoundaries = [&](std::size_t at) {
        const std::size_t after = at + utf8.size();
        const bool leadBefore = at > 0 && static_cast<unsigned char>(data[at - 1]) >= 0xC0;
        const bool contAfter =
            after < data.size() && (static_cast<unsigned char>(data[after]) & 0xC0) == 0x80;
        return !leadBefore && !contAfter;
    };
    for (const auto& [offset, l] : lines) {
        if (matchCase ? l.find(pattern) != std::string::npos
                      : text::Lower(l).find(text::Lower(pattern)) != std::string::npos) {
            return true;
        }
        if (!tryUtf8) {
            continue;
        }
        const std::string hay = matchCase ? l : AsciiLower(l);
        const std::string needle = matchCase ? utf8 : AsciiLower(utf8);
        for (std::size_t q = hay.find(needle); q != std::string::npos;
             q = hay.find(needle, q + 1)) {
            if (onBoundaries(offset + q)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace mildas::search::reference
