#pragma once
// Small catalogues built in code for the catalogue tests and the fuzz seeds.

#include "catalogue/catalogue.h"

#include <string>

namespace mildas::test {

// A record whose every field differs from the next record's.
inline TDocInfo MakeDoc(int n, std::string_view name = {}) {
    TDocInfo doc = EmptyDocInfo();
    const std::string tag = std::to_string(n);
    doc.PathName.assign("/home/user/\x95\xB6\x8F\x91/file" + tag + ".txt");
    doc.Memo.assign("memo " + tag);
    doc.DocName.assign(name.empty() ? "doc " + tag : std::string(name));
    doc.ShowDate = 46000.5 + n;
    doc.UpdateDate = 45000.25 + n;
    doc.ShowTimes = static_cast<std::int16_t>(n + 1);
    doc.Marker = static_cast<std::int16_t>(n % 6);
    doc.FindBody = static_cast<std::uint8_t>(n % 2);
    doc.Found = static_cast<std::uint8_t>((n + 1) % 2);
    return doc;
}

// Folders named by names, folder i holding counts[i] records; the record
// numbers run through all folders from the top entry down.
inline Catalogue MakeCatalogue(const std::vector<std::string>& names,
                               const std::vector<int>& counts) {
    Catalogue c;
    c.Folders.clear();
    int n = 0;
    for (std::size_t f = 0; f < names.size(); ++f) {
        Folder folder(names[f]);
        for (int i = 0; i < counts[f]; ++i) {
            folder.Entries.emplace_back(MakeDoc(n++));
        }
        c.Folders.push_back(std::move(folder));
    }
    return c;
}

} // namespace mildas::test
