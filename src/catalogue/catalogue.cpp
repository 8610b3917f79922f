/*
 * Implements the catalogue's records, entries and folders: filling fixed-size strings, building
 * the line an entry is shown as, moving an entry to the top and finding free folder names. Length
 * limits are in bytes, and cuts go through text::CutToBytes. An entry builds its line on first use
 * and then keeps it, so PushUp freezes the line before it changes the dates.
 */
#include "catalogue/catalogue.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>

namespace mildas {

// Cuts to N bytes and zeroes the rest, so no bytes of an earlier, longer value remain: "memo" in a
// ShortString<80> copies 4 bytes, clears 76 and sets Len to 4. Len is one byte, so N cannot exceed
// 255.
template <std::size_t N> void ShortString<N>::assign(std::string_view s) noexcept {
    const std::string_view cut = text::CutToBytes(s, N);
    std::memcpy(Text, cut.data(), cut.size());
    std::memset(Text + cut.size(), 0, N - cut.size());
    Len = static_cast<std::uint8_t>(cut.size());
}

// The body of assign is in this source file, so each size used elsewhere has to be instantiated
// here.
template struct ShortString<255>;
template struct ShortString<80>;

TDocInfo EmptyDocInfo() noexcept {
    TDocInfo doc;
    // Clears the padding as well as the fields, so the record holds no leftover memory.
    std::memset(&doc, 0, sizeof doc);
    return doc;
}

const std::string_view FirstFolderName = "\x83\x74\x83\x48\x83\x8B\x83\x5F"
                                         "1";

std::string MakeDisplayLine(const TDocInfo& doc) {
    std::string line(doc.DocName.view());
    // Pads to 32 bytes but never cuts: "doc" gets 29 blanks, while a longer name pushes the dates
    // to the right.
    if (line.size() < 32) {
        line.resize(32, ' ');
    }
    line += datetime::FormatShort(doc.ShowDate);
    line += "  ";
    line += datetime::FormatShort(doc.UpdateDate);
    line += "  ";
    line += doc.PathName.view();
    return line;
}

std::string DocCountText(int count) {
    return "\x95\xB6\x8F\x91\x90\x94:" + std::to_string(count);
}

const std::string& Entry::Line() const {
    if (!built_) {
        line_ = MakeDisplayLine(Doc);
        built_ = true;
    }
    return line_;
}

Folder::Folder(std::string_view name) : Name(text::CutToBytes(name, MaxFolderNameBytes)) {}

void Folder::InsertTop(const TDocInfo& doc) {
    Entries.insert(Entries.begin(), Entry(doc));
}

// Returns 0 only when the entry was already at the top. An index out of range, which changes
// nothing, and a completed move both return -1.
int PushUp(Folder& folder, int index, datetime::DateTime now) {
    if (index < 0 || index >= folder.Count()) {
        return -1;
    }
    auto it = folder.Entries.begin() + index;
    it->FreezeLine();
    it->Doc.ShowDate = now;
    ++it->Doc.ShowTimes;
    if (index == 0) {
        return 0;
    }
    // Moves one entry up and keeps the order of the others: index 2 of A B C D gives C A B D.
    std::rotate(folder.Entries.begin(), it, it + 1);
    return -1;
}

std::string MakeUniqueFolderName(const std::vector<std::string>& existing, std::string_view name) {
    auto taken = [&](std::string_view candidate) {
        return std::find(existing.begin(), existing.end(), candidate) != existing.end();
    };
    if (!taken(name)) {
        return std::string(name);
    }
    for (unsigned long k = 1;; ++k) {
        const std::string number = std::to_string(k);
        // The digits take their room from the end of the name, so the candidate stays within
        // MaxFolderNameBytes. If "Work" and "Work1" are taken, the result is "Work2".
        const std::size_t room =
            number.size() < MaxFolderNameBytes ? MaxFolderNameBytes - number.size() : 0;
        std::string candidate(text::CutToBytes(name, room));
        candidate += number;
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

Catalogue::Catalogue() {
    // Room for every folder at once: one added (by the user or by a merge
    // with another writer) never moves the others, which views point at.
    Folders.reserve(MaxFolders);
    Folders.emplace_back(FirstFolderName);
}

std::vector<std::string> Catalogue::FolderNames() const {
    std::vector<std::string> names;
    names.reserve(Folders.size());
    for (const Folder& f : Folders) {
        names.push_back(f.Name);
    }
    return names;
}

} // namespace mildas
