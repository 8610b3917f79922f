// The RTF parser: a byte-at-a-time state machine over control words,
// symbols, groups and \'hh bytes, converting code-page runs through iconv.
// Footnotes, comments, headers and footers are held and written after the
// paragraph they stand in; text marked \deleted by tracked changes is left
// out; a field's instruction is left out, but the ruby of an EQ field is
// written as its base text with the reading after the paragraph.

#include "search/extract/deferred_lines.h"
#include "search/extract/formats.h"
#include "search/extract/ruby_field.h"
#include "search/extract/utf16_units.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iconv.h>
#include <iterator>
#include <string>
#include <vector>

namespace mildas::extract {

namespace {

constexpr bool IsAlpha(unsigned char b) noexcept {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
constexpr bool IsDigit(unsigned char b) noexcept {
    return b >= '0' && b <= '9';
}

// Code page bytes to UTF-8 through iconv, one run at a time.
class CodePage {
  public:
    CodePage() = default;
    ~CodePage() { Close(); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    void Select(int codePage) {
        if (codePage == current_ && cd_ != nullptr) {
            return;
        }
        Close();
        current_ = codePage;
        const std::string name = "CP" + std::to_string(codePage);
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            cd = iconv_open("UTF-8", "CP1252");
        }
        cd_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
    }
    // Converts bytes; characters that do not convert are dropped.
    std::string Convert(std::string_view in) {
        std::string out;
        if (cd_ == nullptr) {
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data()); // iconv does not write through it
        std::size_t left = in.size();
        char buf[256];
        while (left > 0) {
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // An invalid or cut sequence: skip one byte and go on.
                ++src;
                --left;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

  private:
    void Close() {
        if (cd_ != nullptr) {
            iconv_close(cd_);
            cd_ = nullptr;
        }
    }
    iconv_t cd_ = nullptr;
    int current_ = 0;
};

class RtfParser final : public Parser {
  public:
    explicit RtfParser(TextSink& sink) : sink_(sink) {
        groups_.push_back(Group{});
        codePage_.Select(1252);
    }
    bool Feed(std::string_view bytes) override {
        for (const char ch : bytes) {
            if (!Byte(static_cast<unsigned char>(ch))) {
                return false;
            }
        }
        return !sink_.Failed();
    }
    bool End() override {
        EndWord();
        FlushBytes();
        sink_.Break();
        deferred_.WriteTo(sink_);
        return !bad_;
    }

  private:
    struct Group {
        bool skip = false;
        bool skipAbove = false;   // the skip of the enclosing group, before any \*
        bool deferred = false;    // a note, comment, header or footer: held text
        bool deleted = false;     // \deleted: removed by a tracked change
        bool instruction = false; // a field's instruction, kept for its ruby
        bool dropResult = false;  // the field's result repeats a ruby written already
        int uc = 1;
    };
    enum class State : unsigned char {
        Text,  // plain text of the current group; also where '\\', '{' and '}' are met
        Slash, // after a backslash: a letter starts a control word, else a control symbol
        Word,  // the letters of a control word, at most kMaxWord
        Param, // the signed number that follows a control word's letters
        Hex1,  // after \' : the first hex digit of a code-page byte
        Hex2,  // the second hex digit; the byte then joins the text
        Bin,   // the binLeft_ bytes of \binN data, skipped unread
    };
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxWord = 32;
    static constexpr std::size_t kMaxInstruction = 4096;

    Group& Top() { return groups_.back(); }
    bool Hidden() { return Top().skip || Top().deleted; }
    TextSink& Out() { return Top().deferred ? deferred_.sink() : sink_; }
    // Text of the current group: into the field's instruction, or out.
    void Emit(std::string_view utf8) {
        if (Top().instruction) {
            if (instruction_.size() < kMaxInstruction) {
                instruction_ += utf8;
            }
        } else {
            Out().Text(utf8);
        }
    }

    bool Byte(unsigned char b) {
        switch (state_) {
        case State::Bin:
            if (--binLeft_ <= 0) {
                state_ = State::Text;
            }
            return true;
        case State::Hex1:
        case State::Hex2: {
            const int v = HexValue(b);
            if (v < 0) {
                state_ = State::Text;
                return Byte(b);
            }
            hex_ = hex_ * 16 + v;
            if (state_ == State::Hex1) {
                state_ = State::Hex2;
                return true;
            }
            state_ = State::Text;
            if (skipChars_ > 0) {
                --skipChars_;
            } else if (!Hidden()) {
                bytes_ += static_cast<char>(hex_);
            }
            return true;
        }
        case State::Slash:
            if (IsAlpha(b)) {
                word_.assign(1, static_cast<char>(b));
                param_.clear();
                state_ = State::Word;
                return true;
            }
            state_ = State::Text;
            return Symbol(b);
        case State::Word:
            if (IsAlpha(b) && word_.size() < kMaxWord) {
                word_ += static_cast<char>(b);
                return true;
            }
            if (IsDigit(b) || b == '-') {
                param_.assign(1, static_cast<char>(b));
                state_ = State::Param;
                return true;
            }
            EndWord();
            return b == ' ' ? true : Byte(b);
        case State::Param:
            if (IsDigit(b) && param_.size() < 11) {
                param_ += static_cast<char>(b);
                return true;
            }
            EndWord();
            return b == ' ' ? true : Byte(b);
        case State::Text:
            break;
        }
        switch (b) {
        case '\\':
            state_ = State::Slash;
            return true;
        case '{':
            FlushBytes();
            if (groups_.size() >= kMaxDepth) {
                bad_ = true;
                return false;
            }
            {
                Group inner = Top();
                inner.skipAbove = inner.skip;
                groups_.push_back(inner);
            }
            skipChars_ = 0;
            return true;
        case '}':
            FlushBytes();
            if (groups_.size() > 1) {
                const Group closed = Top();
                groups_.pop_back();
                if (closed.instruction && !Top().instruction) {
                    EndInstruction();
                }
                if (closed.deferred && !Top().deferred) {
                    deferred_.sink().Break();
                    if (deferred_.Large()) {
                        deferred_.WriteTo(sink_);
                    }
                }
            }
            skipChars_ = 0;
            return true;
        case '\r':
        case '\n':
            return true;
        default:
            if (skipChars_ > 0) {
                --skipChars_;
            } else if (!Hidden()) {
                bytes_ += static_cast<char>(b);
            }
            return true;
        }
    }

    // The end of a field's instruction: an EQ ruby is written as its base,
    // its reading held, and the field's result (the same base) left out.
    void EndInstruction() {
        RubyField ruby;
        if (!Hidden() && ParseRubyField(instruction_, ruby)) {
            Emit(ruby.base);
            deferred_.sink().Text(ruby.reading);
            deferred_.sink().Break();
            Top().dropResult = true;
        }
        instruction_.clear();
    }

    static int HexValue(unsigned char b) noexcept {
        if (b >= '0' && b <= '9') {
            return b - '0';
        }
        if (b >= 'a' && b <= 'f') {
            return b - 'a' + 10;
        }
        if (b >= 'A' && b <= 'F') {
            return b - 'A' + 10;
        }
        return -1;
    }

    bool Symbol(unsigned char b) {
        switch (b) {
        case '\'':
            hex_ = 0;
            state_ = State::Hex1;
            return true;
        case '*':
            Top().skip = true; // an optional destination this reader does not know
            return true;
        case '~':
            Literal(" ");
            return true;
        case '_':
            Literal("-");
            return true;
        case '\\':
        case '{':
        case '}':
            Literal(std::string_view(reinterpret_cast<const char*>(&b), 1));
            return true;
        case '\r':
        case '\n':
            Paragraph();
            return true;
        default:
            return true; // \- (optional hyphen), \: and others carry no text
        }
    }

    void Literal(std::string_view s) {
        if (skipChars_ > 0) {
            --skipChars_;
        } else if (!Hidden()) {
            bytes_ += s;
        }
    }

    void Paragraph() {
        FlushBytes();
        if (Hidden() || Top().instruction) {
            return;
        }
        Out().Break();
        if (!Top().deferred) {
            deferred_.WriteTo(sink_);
        }
    }

    void EndWord() {
        if (state_ != State::Word && state_ != State::Param) {
            return;
        }
        state_ = State::Text;
        long long n = 0;
        bool hasParam = false;
        if (!param_.empty() && param_ != "-") {
            std::from_chars(param_.data(), param_.data() + param_.size(), n);
            hasParam = true;
        }
        Control(word_, hasParam, n);
    }

    void Control(std::string_view w, bool hasParam, long long n) {
        static constexpr std::string_view skipped[] = {
            "fonttbl",   "colortbl",  "stylesheet", "info",         "pict",
            "object",    "themedata", "datastore",  "listtable",    "listoverridetable",
            "rsidtbl",   "generator", "filetbl",    "latentstyles", "xmlnstbl",
            "bkmkstart", "bkmkend",   "revtbl",     "mmathPr",      "passwordhash"};
        // Destinations whose text is held for after the paragraph.
        static constexpr std::string_view held[] = {
            "footnote", "annotation", "header",  "footer",  "headerl",     "headerr",
            "headerf",  "footerl",    "footerr", "footerf", "headerfirst", "footerfirst"};
        if (skipChars_ > 0 && w != "bin") {
            --skipChars_; // a control word stands for one character after \uN
            return;
        }
        if (std::find(std::begin(skipped), std::end(skipped), w) != std::end(skipped)) {
            FlushBytes();
            Top().skip = true;
        } else if (std::find(std::begin(held), std::end(held), w) != std::end(held)) {
            FlushBytes();
            Top().skip = Top().skipAbove; // known, whether marked \* or not
            Top().deferred = true;
        } else if (w == "fldinst") {
            FlushBytes();
            Top().skip = Top().skipAbove;
            Top().instruction = true;
            instruction_.clear();
        } else if (w == "fldrslt") {
            FlushBytes();
            Top().skip = Top().skip || Top().dropResult;
        } else if (w == "field") {
            Top().dropResult = false;
        } else if (w == "deleted" || w == "plain") {
            FlushBytes();
            Top().deleted = w == "deleted" && (!hasParam || n != 0);
        } else if (w == "par" || w == "cell" || w == "row" || w == "sect" || w == "page" ||
                   w == "nestcell") {
            Paragraph();
        } else if (w == "line" || w == "tab") {
            FlushBytes();
            if (!Hidden() && !Top().instruction) {
                Out().Space();
            }
        } else if (w == "ansicpg" && hasParam && n > 0 && n < 100000) {
            FlushBytes();
            codePage_.Select(static_cast<int>(n));
        } else if (w == "uc" && hasParam) {
            Top().uc = static_cast<int>(std::clamp<long long>(n, 0, 16));
        } else if (w == "u" && hasParam) {
            FlushBytes();
            long long v = n < 0 ? n + 65536 : n;
            if (!Hidden() && v >= 0 && v <= 0xFFFF) {
                char32_t c = 0;
                if (decoder_.Unit(static_cast<char16_t>(v), c)) {
                    std::string utf8;
                    AppendUtf8(utf8, c);
                    Emit(utf8);
                }
            }
            skipChars_ = Top().uc;
        } else if (w == "bin" && hasParam && n > 0) {
            FlushBytes();
            binLeft_ = n;
            state_ = State::Bin;
        }
    }

    void FlushBytes() {
        if (!bytes_.empty()) {
            Emit(codePage_.Convert(bytes_));
            bytes_.clear();
        }
    }

    TextSink& sink_;
    std::vector<Group> groups_;
    State state_ = State::Text;
    std::string word_;
    std::string param_;
    std::string bytes_;
    int hex_ = 0;
    int skipChars_ = 0;
    long long binLeft_ = 0;
    bool bad_ = false;
    CodePage codePage_;
    Utf16Decoder decoder_;
    DeferredLines deferred_;
    std::string instruction_;
};

} // namespace

std::unique_ptr<Parser> MakeRtfParser(TextSink& sink) {
    return std::make_unique<RtfParser>(sink);
}

} // namespace mildas::extract
