#include "converter/record.h"

#include <cstring>

namespace milcnv {

namespace {

struct Field {
    std::size_t oldOffset;
    std::size_t newOffset;
    std::size_t width;
};

// Written in mildas's own record layout, not as a packed 440-byte record:
// mildas aligns its fields on 4 bytes, which puts ShowDate at 420 and leaves
// two filler bytes after Found. A packed record would load in mildas as
// garbage from ShowDate on, so each field goes to mildas's offset and the
// filler stays zero.
constexpr Field Fields[] = {
    {0, 0, 129},    // PathName: length byte and up to 128 bytes (255 in the new record)
    {129, 256, 31}, // Memo: up to 30 bytes (80)
    {160, 337, 31}, // DocName: up to 30 bytes (80)
    {191, 420, 8},  // ShowDate, days since 1899-12-30
    {199, 428, 8},  // UpdateDate
    {207, 436, 2},  // ShowTimes, signed 16-bit
    {209, 438, 2},  // Marker, signed 16-bit
    {211, 440, 1},  // FindBody
    {212, 441, 1},  // Found
};

constexpr bool OldFieldsArePacked() {
    std::size_t next = 0;
    for (const Field& f : Fields) {
        if (f.oldOffset != next) {
            return false;
        }
        next += f.width;
    }
    return next == OldRecordBytes;
}
static_assert(OldFieldsArePacked());

} // namespace

NewRecord ConvertRecord(const OldRecord& old) noexcept {
    NewRecord out{};
    for (const Field& f : Fields) {
        std::memcpy(out.data() + f.newOffset, old.data() + f.oldOffset, f.width);
    }
    return out;
}

} // namespace milcnv
