// The text of a PowerPoint 97-2003 document stream. Records are an 8-byte
// header (version and instance, type, length) and their data; containers
// (version 0xF) hold records. The Current User stream names the last edit,
// whose persist directory maps object ids to stream offsets: the document
// container, whose slide list gives the slides in order with the text of
// their placeholders, and each slide container, with its shapes' text and
// the id of its notes page, which the notes list maps to its container.

#include "search/extract/little_endian.h"
#include "search/extract/ole_text.h"
#include "search/extract/utf16_units.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mildas::extract {

namespace {

enum Type : std::uint16_t {
    kDocument = 0x03E8,
    kSlide = 0x03EE,
    kSlideAtom = 0x03EF,
    kNotes = 0x03F0,
    kSlidePersistAtom = 0x03F3,
    kTextCharsAtom = 0x0FA0,
    kTextBytesAtom = 0x0FA8,
    kSlideListWithText = 0x0FF0,
    kUserEditAtom = 0x0FF5,
    kCurrentUserAtom = 0x0FF6,
    kPersistDirectoryAtom = 0x1772,
};

constexpr std::uint32_t kEncryptedToken = 0xF3D1C4DF;
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxEdits = 4096;

struct Record {
    unsigned version = 0;
    unsigned instance = 0;
    std::uint16_t type = 0;
    std::string_view data;
};

// The record at s[at], or false when its header or data runs past s.
bool ReadRecord(std::string_view s, std::size_t at, Record& r) {
    if (at > s.size() || s.size() - at < 8) {
        return false;
    }
    const std::uint32_t len = U32(s, at + 4);
    if (len > s.size() - at - 8) {
        return false;
    }
    const std::uint16_t vi = U16(s, at);
    r = {vi & 0xFu, static_cast<unsigned>(vi >> 4), U16(s, at + 2), s.substr(at + 8, len)};
    return true;
}

// Calls each(record) for the records inside a container's data.
template <typename Each> void Children(std::string_view data, Each&& each) {
    Record r;
    for (std::size_t at = 0; ReadRecord(data, at, r); at += 8 + r.data.size()) {
        each(r);
    }
}

// One text atom: paragraphs end at CR, a vertical tab breaks a line inside one.
void WriteAtom(const Record& r, TextSink& sink) {
    Utf16Decoder decoder;
    const bool wide = r.type == kTextCharsAtom;
    const std::size_t step = wide ? 2 : 1;
    for (std::size_t i = 0; i + step <= r.data.size(); i += step) {
        const char16_t u = wide ? U16(r.data, i) : static_cast<unsigned char>(r.data[i]);
        char32_t c = 0;
        if (!decoder.Unit(u, c)) {
            continue;
        }
        if (c == 0x0D) {
            sink.Break();
        } else if (c == 0x0B || c == 0x09) {
            sink.Space();
        } else if (c >= 0x20) {
            sink.Char(c);
        }
    }
    sink.Break();
}

bool IsText(const Record& r) {
    return r.type == kTextCharsAtom || r.type == kTextBytesAtom;
}

// The text atoms anywhere inside a container (a slide's or notes page's
// shapes), in the order they are stored.
void WriteTexts(std::string_view data, TextSink& sink, int depth) {
    Children(data, [&](const Record& r) {
        if (IsText(r)) {
            WriteAtom(r, sink);
        } else if (r.version == 0xF && depth < kMaxDepth) {
            WriteTexts(r.data, sink, depth + 1);
        }
    });
}

struct SlideEntry {
    std::uint32_t persistId;
    std::vector<Record> texts; // the placeholders' text in the slide list
};

} // namespace

OleText ExtractPowerPoint(std::string_view doc, std::string_view user, TextSink& sink) {
    Record cu;
    if (!ReadRecord(user, 0, cu) || cu.type != kCurrentUserAtom || cu.data.size() < 12) {
        return OleText::Unknown;
    }
    if (U32(cu.data, 4) == kEncryptedToken) {
        return OleText::Encrypted;
    }
    // The persist directories of every edit, the newest first: an id keeps
    // the offset its newest edit gave it.
    std::unordered_map<std::uint32_t, std::uint32_t> offsets;
    std::unordered_set<std::uint32_t> seen, seenDirs;
    std::uint32_t edit = U32(cu.data, 8);
    std::uint32_t docId = 0;
    bool newest = true;
    while (edit != 0 && seen.size() < kMaxEdits && seen.insert(edit).second) {
        Record ue;
        if (!ReadRecord(doc, edit, ue) || ue.type != kUserEditAtom || ue.data.size() < 28) {
            break;
        }
        if (newest) {
            if (ue.data.size() >= 32) {
                return OleText::Encrypted; // the atom names an encryption session
            }
            docId = U32(ue.data, 16);
            newest = false;
        }
        Record dir;
        if (seenDirs.insert(U32(ue.data, 12)).second && ReadRecord(doc, U32(ue.data, 12), dir) &&
            dir.type == kPersistDirectoryAtom) {
            for (std::size_t at = 0; at + 4 <= dir.data.size();) {
                const std::uint32_t head = U32(dir.data, at);
                const std::uint32_t first = head & 0xFFFFF, count = head >> 20;
                at += 4;
                for (std::uint32_t k = 0; k < count && at + 4 <= dir.data.size(); ++k, at += 4) {
                    offsets.emplace(first + k, U32(dir.data, at));
                }
            }
        }
        edit = U32(ue.data, 8);
    }
    auto object = [&](std::uint32_t id, std::uint16_t type, Record& r) {
        const auto it = offsets.find(id);
        return it != offsets.end() && ReadRecord(doc, it->second, r) && r.type == type;
    };
    Record document;
    if (newest || !object(docId, kDocument, document)) {
        return OleText::Unknown;
    }

    // The lists of slides (instance 0) and notes pages (instance 2): each
    // entry names the object by its persist id and the page by its own id.
    std::vector<SlideEntry> slides;
    std::unordered_map<std::uint32_t, std::uint32_t> notesById;
    Children(document.data, [&](const Record& list) {
        if (list.type != kSlideListWithText || (list.instance != 0 && list.instance != 2)) {
            return;
        }
        const bool notes = list.instance == 2;
        Children(list.data, [&](const Record& r) {
            if (r.type == kSlidePersistAtom && r.data.size() >= 16) {
                if (notes) {
                    notesById.emplace(U32(r.data, 12), U32(r.data, 0));
                } else {
                    slides.push_back({U32(r.data, 0), {}});
                }
            } else if (IsText(r) && !slides.empty() && !notes) {
                slides.back().texts.push_back(r);
            }
        });
    });
    // Each slide and notes page is written once, however often it is listed.
    std::unordered_set<std::uint32_t> written;
    for (const SlideEntry& entry : slides) {
        sink.PageMark();
        for (const Record& text : entry.texts) {
            WriteAtom(text, sink);
        }
        Record slide;
        if (!written.insert(entry.persistId).second || !object(entry.persistId, kSlide, slide)) {
            continue;
        }
        WriteTexts(slide.data, sink, 0);
        std::uint32_t notesId = 0;
        Children(slide.data, [&](const Record& r) {
            if (r.type == kSlideAtom && r.data.size() >= 20) {
                notesId = U32(r.data, 16);
            }
        });
        const auto page = notesById.find(notesId);
        Record notes;
        if (notesId != 0 && page != notesById.end() && written.insert(page->second).second &&
            object(page->second, kNotes, notes)) {
            WriteTexts(notes.data, sink, 0);
        }
    }
    return OleText::Text;
}

} // namespace mildas::extract
