// The UTF-16 parsers: text with a byte-order mark, and OLE2 compound files:
// Excel, Word and PowerPoint documents read by their structure, any other
// (or one whose structure cannot be followed) as UTF-16LE runs.

#include "search/extract/formats.h"
#include "search/extract/ole_file.h"
#include "search/extract/ole_text.h"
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

// The runs of text characters among UTF-16LE units at even offsets.
class RunScanner {
  public:
    explicit RunScanner(TextSink& sink) : sink_(sink), pairer_(false) {}
    void Feed(std::string_view bytes) {
        pairer_.Feed(bytes, [this](char16_t u) { Unit(u); });
    }
    void End() { EndRun(); }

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

// The largest compound file held to be read by its structure; a larger one
// is read as runs while it streams.
constexpr std::size_t kMaxCompoundBytes = 160u << 20;

OleText ByStructure(std::string_view file, TextSink& sink) {
    CompoundFile cf;
    if (!cf.Open(file)) {
        return OleText::Unknown;
    }
    if (cf.Stream("EncryptedPackage")) {
        return OleText::Encrypted; // a password-protected Office Open XML document
    }
    if (const auto workbook = cf.Stream("Workbook")) {
        return ExtractWorkbook(*workbook, sink);
    }
    if (const auto word = cf.Stream("WordDocument")) {
        return ExtractWordDocument(*word, cf.Stream("0Table").value_or(""),
                                   cf.Stream("1Table").value_or(""), sink);
    }
    if (const auto document = cf.Stream("PowerPoint Document")) {
        return ExtractPowerPoint(*document, cf.Stream("Current User").value_or(""), sink);
    }
    return OleText::Unknown;
}

class OleParser final : public Parser {
  public:
    explicit OleParser(TextSink& sink) : sink_(sink), scanner_(sink) {}
    bool Feed(std::string_view bytes) override {
        if (!scanning_ && file_.size() + bytes.size() > kMaxCompoundBytes) {
            scanning_ = true;
            scanner_.Feed(file_);
            std::string().swap(file_);
        }
        if (scanning_) {
            scanner_.Feed(bytes);
        } else {
            file_ += bytes;
        }
        return !sink_.Failed();
    }
    bool End() override {
        if (!scanning_) {
            switch (ByStructure(file_, sink_)) {
            case OleText::Text:
                return true;
            case OleText::Encrypted:
                return false;
            case OleText::Unknown:
                scanner_.Feed(file_);
                break;
            }
        }
        scanner_.End();
        return true;
    }

  private:
    TextSink& sink_;
    RunScanner scanner_;
    std::string file_;
    bool scanning_ = false;
};

} // namespace

std::unique_ptr<Parser> MakeUtf16Parser(TextSink& sink, bool bigEndian) {
    return std::make_unique<Utf16Parser>(sink, bigEndian);
}

std::unique_ptr<Parser> MakeOleParser(TextSink& sink) {
    return std::make_unique<OleParser>(sink);
}

} // namespace mildas::extract
