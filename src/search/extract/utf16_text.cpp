// The UTF-16 parsers: text with a byte-order mark, and the UTF-16LE runs of
// an OLE2 compound file.

#include "search/extract/formats.h"
#include "search/extract/utf16_units.h"

#include <vector>

namespace mildas::extract {

namespace {

class Utf16Parser final : public Parser {
  public:
    Utf16Parser(TextSink& sink, bool bigEndian) : sink_(sink), pairer_(bigEndian) {}
    bool Feed(std::string_view bytes) override {
        pairer_.Feed(bytes, [this](char16_t u) { Unit(u); });
        return !sink_.Failed();
    }
    bool End() override { return true; }

  private:
    void Unit(char16_t u) {
        if (!bomSeen_) {
            bomSeen_ = true;
            if (u == 0xFEFF) {
                return;
            }
        }
        char32_t c = 0;
        if (!decoder_.Unit(u, c)) {
            return;
        }
        if (c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029) {
            sink_.Break();
        } else {
            sink_.Char(c);
        }
    }

    TextSink& sink_;
    UnitPairer pairer_;
    bool bomSeen_ = false;
    Utf16Decoder decoder_;
};

// A character that an OLE2 text run is made of.
bool IsRunChar(char32_t c) noexcept {
    return (c >= 0x20 && c < 0x7F) || IsCjk(c);
}

class OleParser final : public Parser {
  public:
    explicit OleParser(TextSink& sink) : sink_(sink), pairer_(false) {}
    bool Feed(std::string_view bytes) override {
        pairer_.Feed(bytes, [this](char16_t u) { Unit(u); });
        return !sink_.Failed();
    }
    bool End() override {
        EndRun();
        return true;
    }

  private:
    void Unit(char16_t u) {
        char32_t c = 0;
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (!decoder_.Unit(u, c)) {
                return; // the first half of a pair waits for its second half
            }
        } else {
            decoder_.Reset();
            c = u;
        }
        if (!IsRunChar(c)) {
            EndRun();
            return;
        }
        // The run is held until it is known to make a line; then it streams.
        if (streaming_) {
            sink_.Char(c);
            return;
        }
        run_.push_back(c);
        nonAscii_ = nonAscii_ || c >= 0x80;
        if ((run_.size() >= kMinOleRun && nonAscii_) || run_.size() >= kMinOleAsciiRun) {
            for (const char32_t r : run_) {
                sink_.Char(r);
            }
            run_.clear();
            streaming_ = true;
        }
    }
    void EndRun() {
        if (streaming_) {
            sink_.Break();
        }
        run_.clear();
        nonAscii_ = false;
        streaming_ = false;
    }

    TextSink& sink_;
    UnitPairer pairer_;
    Utf16Decoder decoder_;
    std::vector<char32_t> run_;
    bool nonAscii_ = false;
    bool streaming_ = false;
};

} // namespace

std::unique_ptr<Parser> MakeUtf16Parser(TextSink& sink, bool bigEndian) {
    return std::make_unique<Utf16Parser>(sink, bigEndian);
}

std::unique_ptr<Parser> MakeOleParser(TextSink& sink) {
    return std::make_unique<OleParser>(sink);
}

} // namespace mildas::extract
