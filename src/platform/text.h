#pragma once
// Shift-JIS (code page 932) text as the catalogue and the settings hold it:
// byte strings, scanned by whole characters, converted only at the edges.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mildas::text {

// A byte that starts a double-byte character in code page 932.
constexpr bool IsLeadByte(unsigned char b) noexcept {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length in bytes of the character starting at s[i]: 2 for a lead byte with a
// following byte, else 1 (a lead byte at the very end counts alone).
std::size_t CharLength(std::string_view s, std::size_t i) noexcept;

// The first n bytes of s, never ending in half a double-byte character: a lead
// byte whose trail byte would fall past n is dropped.
std::string_view CutToBytes(std::string_view s, std::size_t n) noexcept;

// Index one past the last single-byte path separator ('/' on this host),
// scanning by whole characters; 0 when there is none.
std::size_t FileNameStart(std::string_view path) noexcept;

// The part after the last separator, and the part up to and including it.
std::string_view FileNamePart(std::string_view path) noexcept;
std::string_view FolderPart(std::string_view path) noexcept;

// Lower-cases in place as CharLowerBuff does for code page 932: single-byte
// 'A'..'Z' only; both bytes of a double-byte character are left alone.
void LowerInPlace(std::string& s) noexcept;
std::string Lower(std::string_view s);

// Code page 932 bytes to UTF-8. Bytes that do not form a valid character
// become U+FFFD, so the result is always valid UTF-8.
std::string ToUtf8(std::string_view cp932);

struct EncodeResult {
    std::string bytes; // the CP932 text (characters that could not be encoded are dropped)
    std::size_t unencodable = 0; // number of characters that CP932 cannot hold
    bool ok() const noexcept { return unencodable == 0; }
};

// UTF-8 to code page 932, reporting characters that cannot be encoded.
EncodeResult FromUtf8(std::string_view utf8);

// UTF-8 to code page 932, or nothing when any character cannot be encoded.
std::optional<std::string> FromUtf8Exact(std::string_view utf8);

} // namespace mildas::text
