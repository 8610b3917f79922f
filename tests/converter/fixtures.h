#pragma once
// Version 0.2 catalogue files made in the test.

#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace milcnv::test {

// One version 0.2 record, packed: PathName 0 (129), Memo 129 (31), DocName
// 160 (31), ShowDate 191, UpdateDate 199, ShowTimes 207, Marker 209,
// FindBody 211, Found 212.
struct OldDoc {
    std::string path;
    std::string memo;
    std::string name;
    double showDate = 0;
    double updateDate = 0;
    std::int16_t showTimes = 0;
    std::int16_t marker = -1;
    std::uint8_t findBody = 0;
    std::uint8_t found = 0;
};

inline void PutText(std::string& rec, std::size_t offset, std::size_t max, std::string_view s) {
    if (s.size() > max) {
        throw std::invalid_argument("text too long for its field");
    }
    rec[offset] = static_cast<char>(s.size());
    rec.replace(offset + 1, s.size(), s);
}

template <typename T> void PutValue(std::string& rec, std::size_t offset, T v) {
    std::memcpy(rec.data() + offset, &v, sizeof v);
}

template <typename T> T GetValue(std::string_view bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

inline std::string OldRecordBytes(const OldDoc& d) {
    // Filler behind each text is not zero, as in a real file whose texts
    // were shortened: it must not show in the converted texts' lengths.
    std::string rec(213, '\xAA');
    PutText(rec, 0, 128, d.path);
    PutText(rec, 129, 30, d.memo);
    PutText(rec, 160, 30, d.name);
    PutValue(rec, 191, d.showDate);
    PutValue(rec, 199, d.updateDate);
    PutValue(rec, 207, d.showTimes);
    PutValue(rec, 209, d.marker);
    PutValue(rec, 211, d.findBody);
    PutValue(rec, 212, d.found);
    return rec;
}

inline void PutInt16(std::string& out, int v) {
    const auto u = static_cast<std::uint16_t>(v);
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
}

struct OldFolder {
    std::string name;
    std::vector<OldDoc> docs;
};

// A whole version 0.2 file: count, 21-byte names, then each folder's count
// and records.
inline std::string OldCatalogue(const std::vector<OldFolder>& folders) {
    std::string out;
    PutInt16(out, static_cast<int>(folders.size()));
    for (const OldFolder& f : folders) {
        std::string field(21, '\0');
        field.replace(0, f.name.size(), f.name);
        out += field;
    }
    for (const OldFolder& f : folders) {
        PutInt16(out, static_cast<int>(f.docs.size()));
        for (const OldDoc& d : f.docs) {
            out += OldRecordBytes(d);
        }
    }
    return out;
}

// The example catalogue: 2 folders of 3 and 0 entries, names in CP932.
inline std::vector<OldFolder> TwoFolders() {
    return {
        {"\x95\xb6\x8f\x91", // 文書
         {
             {"C:\\DOC\\\x97\x5c\x92\xe8.TXT", // 予定.TXT: 0x5C as a trail byte
              std::string(30, 'm'), "\x97\x5c\x92\xe8", 35065.0, 35064.75, 256, 0, 1, 0},
             {"C:\\DOC\\B.DOC", "", "B", 35100.5, 35000.25, 1, 4, 0, 1},
             {std::string("C:\\") + std::string(125, 'p'), "memo", std::string(30, 'n'), 0.0,
              36000.0, -1, -1, 0, 0},
         }},
        {"\x8b\xf3", {}}, // 空
    };
}

using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace milcnv::test
