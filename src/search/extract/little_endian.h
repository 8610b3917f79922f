#pragma once
// Little-endian numbers at a byte offset, as the Office binary formats
// store them. The caller has checked that the bytes are there.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mildas::extract {

inline std::uint16_t U16(std::string_view s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}

inline std::uint32_t U32(std::string_view s, std::size_t at) {
    return U16(s, at) | (static_cast<std::uint32_t>(U16(s, at + 2)) << 16);
}

} // namespace mildas::extract
