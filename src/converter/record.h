#pragma once
// The document record in the two layouts milcnv knows: the packed 213-byte
// record of version 0.2 files, and the 444-byte record that mildas reads.

#include <array>
#include <cstddef>

namespace milcnv {

constexpr std::size_t FolderNameBytes = 21;
constexpr std::size_t OldRecordBytes = 213;
constexpr std::size_t NewRecordBytes = 444;

using OldRecord = std::array<unsigned char, OldRecordBytes>;
using NewRecord = std::array<unsigned char, NewRecordBytes>;

// Copies each field of a version 0.2 record whole, byte for byte, to the
// start of the same field of the new record; every other byte is zero.
NewRecord ConvertRecord(const OldRecord& old) noexcept;

} // namespace milcnv
