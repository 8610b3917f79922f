// The cells of an Excel 97-2003 workbook from the BIFF8 records of its
// workbook stream. A string is a length, a flag byte (one or two bytes a
// character, rich-text runs, phonetic data) and the characters; a string
// that does not fit its record goes on in CONTINUE records, each of which
// begins with a new flag byte where characters go on.

#include "search/extract/little_endian.h"
#include "search/extract/ole_text.h"
#include "search/extract/utf16_units.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mildas::extract {

namespace {

enum Type : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kTxo = 0x01B6,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kString = 0x0207,
    kRk = 0x027E,
    kBof = 0x0809,
};

struct Record {
    std::uint16_t type = 0;
    std::size_t offset = 0; // of the header in the stream
    std::string_view data;
};

// The record whose header is at offset at; false when there is none or its
// length runs past the stream.
bool ReadRecord(std::string_view s, std::size_t at, Record& r) {
    if (at > s.size() || s.size() - at < 4) {
        return false;
    }
    const std::size_t size = U16(s, at + 2);
    if (s.size() - at - 4 < size) {
        return false;
    }
    r = {U16(s, at), at, s.substr(at + 4, size)};
    return true;
}

std::size_t After(const Record& r) {
    return r.offset + 4 + r.data.size();
}

// A record and the CONTINUE records after it, read as one run of bytes.
class Cursor {
  public:
    Cursor(std::string_view stream, const Record& first, std::size_t skip)
        : stream_(stream), record_(first), at_(skip) {}

    bool Byte(unsigned& b) {
        while (at_ >= Data().size()) {
            if (!Next()) {
                return false;
            }
        }
        b = static_cast<unsigned char>(Data()[at_++]);
        return true;
    }
    bool U16(unsigned& v) {
        unsigned lo = 0, hi = 0;
        if (!Byte(lo) || !Byte(hi)) {
            return false;
        }
        v = lo | (hi << 8);
        return true;
    }
    bool U32(std::uint32_t& v) {
        unsigned lo = 0, hi = 0;
        if (!U16(lo) || !U16(hi)) {
            return false;
        }
        v = lo | (static_cast<std::uint32_t>(hi) << 16);
        return true;
    }
    bool Skip(std::uint64_t n) {
        while (n > 0) {
            if (at_ >= Data().size() && !Next()) {
                return false;
            }
            const std::uint64_t step = std::min<std::uint64_t>(n, Data().size() - at_);
            at_ += static_cast<std::size_t>(step);
            n -= step;
        }
        return true;
    }
    // cch characters, one byte each (the code point) or UTF-16LE; where the
    // characters go on in the next record, its first byte is a new flag.
    bool Chars(std::size_t cch, bool high, std::string& utf8) {
        Utf16Decoder decoder;
        for (std::size_t got = 0; got < cch;) {
            if (at_ >= Data().size()) {
                unsigned flag = 0;
                if (!Next() || !Byte(flag)) {
                    return false;
                }
                high = (flag & 1) != 0;
                continue;
            }
            char16_t u = static_cast<unsigned char>(Data()[at_++]);
            if (high) {
                if (at_ >= Data().size()) {
                    return false; // half a character at a record's end
                }
                u = static_cast<char16_t>(u | (static_cast<unsigned char>(Data()[at_++]) << 8));
            }
            ++got;
            char32_t c = 0;
            if (decoder.Unit(u, c)) {
                AppendUtf8(utf8, c);
            }
        }
        return true;
    }
    // The string of a LABEL, STRING or SST entry: a 16-bit (or 8-bit) count,
    // the flags, the optional run and phonetic sizes, the characters, then
    // the runs and the phonetic data, skipped.
    bool String(std::string& utf8, bool shortCount = false, bool rich = true) {
        unsigned cch = 0, flags = 0, runs = 0;
        std::uint32_t ext = 0;
        if (!(shortCount ? Byte(cch) : U16(cch)) || !Byte(flags)) {
            return false;
        }
        if (rich && (flags & 0x08) != 0 && !U16(runs)) {
            return false;
        }
        if (rich && (flags & 0x04) != 0 && !U32(ext)) {
            return false;
        }
        if (!Chars(cch, (flags & 1) != 0, utf8)) {
            return false;
        }
        return Skip(std::uint64_t{runs} * 4 + ext);
    }
    // The record being read, for the caller to go on after it.
    const Record& Last() const { return record_; }

  private:
    std::string_view Data() const { return record_.data; }
    bool Next() {
        Record next;
        if (!ReadRecord(stream_, After(record_), next) || next.type != kContinue) {
            return false;
        }
        record_ = next;
        at_ = 0;
        return true;
    }
    std::string_view stream_;
    Record record_;
    std::size_t at_;
};

void Line(TextSink& sink, std::string_view utf8) {
    sink.Text(utf8);
    sink.Break();
}

void Number(TextSink& sink, double v) {
    if (v != v) {
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v == 0 ? 0.0 : v);
    Line(sink, buf);
}

double Double(std::string_view s, std::size_t at) {
    const std::uint64_t bits = U32(s, at) | (std::uint64_t{U32(s, at + 4)} << 32);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An RK number: a 30-bit integer or the high half of a double, perhaps /100.
double Rk(std::uint32_t rk) {
    double v = 0;
    if ((rk & 2) != 0) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) != 0 ? v / 100 : v;
}

struct Sheet {
    std::size_t offset;
    std::string name;
};

} // namespace

OleText ExtractWorkbook(std::string_view stream, TextSink& sink) {
    // BIFF8 workbook globals first; earlier versions are not read here.
    Record r;
    if (!ReadRecord(stream, 0, r) || r.type != kBof || r.data.size() < 4 ||
        U16(r.data, 0) != 0x0600 || U16(r.data, 2) != 0x0005) {
        return OleText::Unknown;
    }
    std::vector<std::string> sst;
    std::vector<Sheet> sheets;
    std::size_t sheetsBegun = 0;
    int depth = 0;
    bool stringFollows = false;
    for (std::size_t at = 0; ReadRecord(stream, at, r); at = After(r)) {
        const std::string_view d = r.data;
        if (r.type == kBof) {
            if (++depth == 1 && at > 0) {
                // A sheet's substream: named by the sheet whose position it is at.
                const Sheet* named = nullptr;
                for (const Sheet& s : sheets) {
                    if (s.offset == r.offset) {
                        named = &s;
                    }
                }
                if (named == nullptr && sheetsBegun < sheets.size()) {
                    named = &sheets[sheetsBegun];
                }
                ++sheetsBegun;
                sink.PageMark();
                if (named != nullptr) {
                    Line(sink, named->name);
                }
            }
            continue;
        }
        if (r.type == kEof) {
            depth = depth > 0 ? depth - 1 : 0;
            continue;
        }
        if (depth != 1) {
            continue; // outside any substream, or inside a chart within a sheet
        }
        switch (r.type) {
        case kFilePass:
            return OleText::Encrypted;
        case kBoundSheet:
            if (d.size() >= 8) {
                Cursor c(stream, r, 6);
                Sheet s{U32(d, 0), {}};
                c.String(s.name, true, false);
                sheets.push_back(std::move(s));
            }
            break;
        case kSst: {
            if (d.size() < 8) {
                break;
            }
            const std::uint32_t unique = U32(d, 4);
            Cursor c(stream, r, 8);
            // Each string takes three bytes at least: the count ends with the data.
            for (std::uint32_t k = 0; k < unique; ++k) {
                std::string s;
                const bool whole = c.String(s);
                sst.push_back(std::move(s));
                if (!whole) {
                    break;
                }
            }
            r = c.Last();
            break;
        }
        case kLabelSst:
            if (d.size() >= 10) {
                const std::uint32_t k = U32(d, 6);
                if (k < sst.size()) {
                    Line(sink, sst[k]);
                }
            }
            break;
        case kLabel:
        case kRString:
            if (d.size() >= 9) {
                Cursor c(stream, r, 6);
                std::string s;
                c.String(s, false, false);
                Line(sink, s);
                r = c.Last();
            }
            break;
        case kString:
            if (stringFollows && d.size() >= 3) {
                Cursor c(stream, r, 0);
                std::string s;
                c.String(s, false, false);
                Line(sink, s);
                r = c.Last();
            }
            break;
        case kNumber:
            if (d.size() >= 14) {
                Number(sink, Double(d, 6));
            }
            break;
        case kRk:
            if (d.size() >= 10) {
                Number(sink, Rk(U32(d, 6)));
            }
            break;
        case kMulRk:
            for (std::size_t k = 4; k + 6 + 2 <= d.size(); k += 6) {
                Number(sink, Rk(U32(d, k + 2)));
            }
            break;
        case kFormula:
            // The cached result: a number, or a marker whose type 0 says
            // that a STRING record with the text comes next.
            if (d.size() >= 14) {
                if (U16(d, 12) != 0xFFFF) {
                    Number(sink, Double(d, 6));
                } else if (d[6] == 0) {
                    stringFollows = true;
                    continue;
                }
            }
            break;
        case kTxo:
            // A cell note or text box: its text in the CONTINUE records after it.
            if (d.size() >= 14 && U16(d, 10) > 0) {
                Cursor c(stream, r, d.size());
                std::string s;
                c.Chars(U16(d, 10), false, s);
                Line(sink, s);
                r = c.Last();
            }
            break;
        default:
            break;
        }
        stringFollows = false;
    }
    return OleText::Text;
}

} // namespace mildas::extract
