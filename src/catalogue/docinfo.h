#pragma once
// The 444-byte document record. The same bytes are the record in memory and
// in the catalogue file, so the layout is exact to the byte.

#include "platform/datetime.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mildas {

// A text field of N + 1 bytes: the length L (0..N), then L bytes of text.
// A stored length above N (a damaged file) reads as N.
template <std::size_t N> struct ShortString {
    std::uint8_t Len;
    char Text[N];

    std::string_view view() const noexcept {
        return {Text, Len <= N ? static_cast<std::size_t>(Len) : N};
    }
    std::string str() const { return std::string(view()); }
    // Stores s cut to N bytes on a character boundary.
    void assign(std::string_view s) noexcept;
    bool empty() const noexcept { return Len == 0; }
};

// The original record packs fields on 4-byte boundaries: ShowDate at 420.
#pragma pack(push, 4)
struct TDocInfo {
    ShortString<255> PathName;
    ShortString<80> Memo;
    ShortString<80> DocName;
    std::uint8_t Unused1[2];
    double ShowDate;
    double UpdateDate;
    std::int16_t ShowTimes;
    std::int16_t Marker;
    std::uint8_t FindBody;
    std::uint8_t Found;
    std::uint8_t Unused2[2];
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little, "the record is stored little-endian");
static_assert(sizeof(double) == 8);
static_assert(sizeof(TDocInfo) == 444);
static_assert(offsetof(TDocInfo, PathName) == 0);
static_assert(offsetof(TDocInfo, Memo) == 256);
static_assert(offsetof(TDocInfo, DocName) == 337);
static_assert(offsetof(TDocInfo, ShowDate) == 420);
static_assert(offsetof(TDocInfo, UpdateDate) == 428);
static_assert(offsetof(TDocInfo, ShowTimes) == 436);
static_assert(offsetof(TDocInfo, Marker) == 438);
static_assert(offsetof(TDocInfo, FindBody) == 440);
static_assert(offsetof(TDocInfo, Found) == 441);
static_assert(std::is_trivially_copyable_v<TDocInfo>);

constexpr std::size_t MaxPathBytes = 255;
constexpr std::size_t MaxMemoBytes = 80;
constexpr std::size_t MaxDocNameBytes = 80;

// A record with every byte zero.
TDocInfo EmptyDocInfo() noexcept;

} // namespace mildas
