#include "search/extract/formats.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <expat.h>
#include <iconv.h>

namespace mildas::extract {

Kind DetectKind(std::string_view head) noexcept {
    auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (starts("%PDF-")) {
        return Kind::Pdf;
    }
    if (starts(std::string_view("PK\x03\x04", 4))) {
        return Kind::Zip;
    }
    if (starts("{\\rtf")) {
        return Kind::Rtf;
    }
    if (starts(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
        return Kind::Ole2;
    }
    if (starts("\xFF\xFE")) {
        return Kind::Utf16Le;
    }
    if (starts("\xFE\xFF")) {
        return Kind::Utf16Be;
    }
    return Kind::None;
}

namespace {

// ---------------------------------------------------------------- UTF-16

// Decodes UTF-16 units into code points, pairing surrogates.
class Utf16Decoder {
  public:
    // Returns true and sets c when a code point is complete.
    bool Unit(char16_t u, char32_t& c) noexcept {
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
            return false;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            const char16_t h = high_;
            high_ = 0;
            if (h == 0) {
                return false;
            }
            c = 0x10000 + ((static_cast<char32_t>(h) - 0xD800) << 10) + (u - 0xDC00);
            return true;
        }
        high_ = 0;
        c = u;
        return true;
    }
    void Reset() noexcept { high_ = 0; }

  private:
    char16_t high_ = 0;
};

// Pairs bytes into UTF-16 units across pieces.
class UnitPairer {
  public:
    explicit UnitPairer(bool bigEndian) noexcept : big_(bigEndian) {}
    template <typename OnUnit> void Feed(std::string_view bytes, OnUnit&& onUnit) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (!haveOdd_) {
                odd_ = b;
                haveOdd_ = true;
                continue;
            }
            haveOdd_ = false;
            onUnit(static_cast<char16_t>(big_ ? (odd_ << 8) | b : (b << 8) | odd_));
        }
    }

  private:
    bool big_;
    bool haveOdd_ = false;
    unsigned char odd_ = 0;
};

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

// ---------------------------------------------------------------- OLE2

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

// ---------------------------------------------------------------- RTF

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
        return !bad_;
    }

  private:
    struct Group {
        bool skip = false;
        int uc = 1;
    };
    enum class State : unsigned char { Text, Slash, Word, Param, Hex1, Hex2, Bin };
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxWord = 32;

    Group& Top() { return groups_.back(); }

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
            } else if (!Top().skip) {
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
                const Group inner = Top();
                groups_.push_back(inner);
            }
            skipChars_ = 0;
            return true;
        case '}':
            FlushBytes();
            if (groups_.size() > 1) {
                groups_.pop_back();
            }
            skipChars_ = 0;
            return true;
        case '\r':
        case '\n':
            return true;
        default:
            if (skipChars_ > 0) {
                --skipChars_;
            } else if (!Top().skip) {
                bytes_ += static_cast<char>(b);
            }
            return true;
        }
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
        } else if (!Top().skip) {
            bytes_ += s;
        }
    }

    void Paragraph() {
        FlushBytes();
        if (!Top().skip) {
            sink_.Break();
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
            "fonttbl", "colortbl",  "stylesheet", "info",         "pict",
            "object",  "themedata", "datastore",  "listtable",    "listoverridetable",
            "rsidtbl", "generator", "filetbl",    "latentstyles", "xmlnstbl",
            "fldinst", "header",    "footer",     "headerl",      "headerr",
            "headerf", "footerl",   "footerr",    "footerf",      "bkmkstart",
            "bkmkend", "revtbl",    "mmathPr",    "passwordhash"};
        if (skipChars_ > 0 && w != "bin") {
            --skipChars_; // a control word stands for one character after \uN
            return;
        }
        if (std::find(std::begin(skipped), std::end(skipped), w) != std::end(skipped)) {
            FlushBytes();
            Top().skip = true;
        } else if (w == "par" || w == "cell" || w == "row" || w == "sect" || w == "page" ||
                   w == "nestcell") {
            Paragraph();
        } else if (w == "line" || w == "tab") {
            FlushBytes();
            if (!Top().skip) {
                sink_.Space();
            }
        } else if (w == "ansicpg" && hasParam && n > 0 && n < 100000) {
            FlushBytes();
            codePage_.Select(static_cast<int>(n));
        } else if (w == "uc" && hasParam) {
            Top().uc = static_cast<int>(std::clamp<long long>(n, 0, 16));
        } else if (w == "u" && hasParam) {
            FlushBytes();
            long long v = n < 0 ? n + 65536 : n;
            if (!Top().skip && v >= 0 && v <= 0xFFFF) {
                char32_t c = 0;
                if (decoder_.Unit(static_cast<char16_t>(v), c)) {
                    sink_.Char(c);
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
            sink_.Text(codePage_.Convert(bytes_));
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
};

// ---------------------------------------------------------------- XML

std::string_view LocalName(const XML_Char* name) {
    std::string_view n(name);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool IsXhtmlBlock(std::string_view n) {
    static constexpr std::string_view blocks[] = {
        "p",      "div",     "h1",    "h2",  "h3",     "h4",         "h5",         "h6",
        "li",     "td",      "th",    "tr",  "br",     "blockquote", "pre",        "dt",
        "dd",     "section", "dl",    "ul",  "ol",     "hr",         "table",      "caption",
        "figure", "article", "aside", "nav", "header", "footer",     "figcaption", "title"};
    return std::find(std::begin(blocks), std::end(blocks), n) != std::end(blocks);
}

class XmlParser final : public Parser {
  public:
    XmlParser(TextSink& sink, XmlPart part) : sink_(sink), part_(part) {
        parser_ = XML_ParserCreate("UTF-8");
        if (parser_ == nullptr) {
            bad_ = true;
            return;
        }
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlParser::OnStart, &XmlParser::OnEnd);
        XML_SetCharacterDataHandler(parser_, &XmlParser::OnText);
        XML_SetEntityDeclHandler(parser_, &XmlParser::OnEntityDecl);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~XmlParser() override {
        if (parser_ != nullptr) {
            XML_ParserFree(parser_);
        }
    }
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    bool Feed(std::string_view bytes) override {
        if (bad_) {
            return false;
        }
        // Pieces are bounded by the reader, far below INT_MAX.
        if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), XML_FALSE) !=
            XML_STATUS_OK) {
            bad_ = true;
        }
        return !bad_ && !sink_.Failed();
    }
    bool End() override {
        if (!bad_ && XML_Parse(parser_, "", 0, XML_TRUE) != XML_STATUS_OK) {
            bad_ = true;
        }
        sink_.Break();
        return !bad_;
    }

  private:
    static void OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
        static_cast<XmlParser*>(self)->Start(LocalName(name), attrs);
    }
    static void OnEnd(void* self, const XML_Char* name) {
        static_cast<XmlParser*>(self)->End(LocalName(name));
    }
    static void OnText(void* self, const XML_Char* s, int len) {
        static_cast<XmlParser*>(self)->Chars(std::string_view(s, static_cast<std::size_t>(len)));
    }
    static void OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* p = static_cast<XmlParser*>(self);
        p->bad_ = true;
        XML_StopParser(p->parser_, XML_FALSE);
    }

    void Start(std::string_view n, const XML_Char** attrs) {
        if (++depth_ > kMaxXmlDepth) {
            bad_ = true;
            XML_StopParser(parser_, XML_FALSE);
            return;
        }
        switch (part_) {
        case XmlPart::OdfContent:
            if (n == "p" || n == "h") {
                ++collect_;
            } else if (collect_ > 0 && (n == "s" || n == "tab" || n == "line-break")) {
                sink_.Space();
            } else if (n == "note-citation") {
                ++skip_;
            }
            break;
        case XmlPart::WordDocument:
        case XmlPart::Slide:
            if (n == "t") {
                ++collect_;
            } else if (n == "tab" || n == "br" || n == "cr") {
                sink_.Space();
            }
            break;
        case XmlPart::SheetStrings:
            if (n == "t") {
                ++collect_;
            } else if (n == "rPh") {
                ++skip_; // the phonetic reading of the text before it
            }
            break;
        case XmlPart::Worksheet:
            if (n == "c") {
                sharedCell_ = false;
                for (const XML_Char** a = attrs; a != nullptr && a[0] != nullptr; a += 2) {
                    if (std::string_view(a[0]) == "t" && std::string_view(a[1]) == "s") {
                        sharedCell_ = true;
                    }
                }
            } else if (n == "t" || (n == "v" && !sharedCell_)) {
                ++collect_;
            } else if (n == "rPh") {
                ++skip_;
            } else if (n == "f") {
                ++skip_; // a formula, not text of the sheet
            }
            break;
        case XmlPart::Xhtml:
            if (n == "body") {
                ++collect_;
            } else if (n == "script" || n == "style" || n == "rt" || n == "rp") {
                ++skip_; // ruby readings are left out like phonetic runs
            } else if (IsXhtmlBlock(n)) {
                sink_.Break();
            }
            break;
        }
    }

    void End(std::string_view n) {
        --depth_;
        switch (part_) {
        case XmlPart::OdfContent:
            if (n == "p" || n == "h") {
                collect_ = std::max(collect_ - 1, 0);
                sink_.Break();
            } else if (n == "note-citation") {
                skip_ = std::max(skip_ - 1, 0);
            }
            break;
        case XmlPart::WordDocument:
        case XmlPart::Slide:
            if (n == "t") {
                collect_ = std::max(collect_ - 1, 0);
            } else if (n == "p") {
                sink_.Break();
            }
            break;
        case XmlPart::SheetStrings:
            if (n == "t") {
                collect_ = std::max(collect_ - 1, 0);
            } else if (n == "rPh") {
                skip_ = std::max(skip_ - 1, 0);
            } else if (n == "si") {
                sink_.Break();
            }
            break;
        case XmlPart::Worksheet:
            if (n == "t" || n == "v") {
                collect_ = std::max(collect_ - 1, 0);
            } else if (n == "rPh" || n == "f") {
                skip_ = std::max(skip_ - 1, 0);
            } else if (n == "c") {
                sink_.Break();
            }
            break;
        case XmlPart::Xhtml:
            if (n == "body") {
                collect_ = std::max(collect_ - 1, 0);
            } else if (n == "script" || n == "style" || n == "rt" || n == "rp") {
                skip_ = std::max(skip_ - 1, 0);
            } else if (IsXhtmlBlock(n)) {
                sink_.Break();
            }
            break;
        }
    }

    void Chars(std::string_view s) {
        if (collect_ <= 0 || skip_ > 0) {
            return;
        }
        if (part_ == XmlPart::OdfContent || part_ == XmlPart::Xhtml) {
            // Source line breaks are layout of the file, not of the text: a
            // break between two CJK characters joins them.
            std::size_t from = 0;
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s[i] == '\n' || s[i] == '\r') {
                    sink_.Text(s.substr(from, i - from));
                    sink_.SoftSpace();
                    from = i + 1;
                }
            }
            sink_.Text(s.substr(from));
            return;
        }
        sink_.Text(s);
    }

    TextSink& sink_;
    XmlPart part_;
    XML_Parser parser_ = nullptr;
    int depth_ = 0;
    int collect_ = 0;
    int skip_ = 0;
    bool sharedCell_ = false;
    bool bad_ = false;
};

// The number in a member name such as "ppt/slides/slide12.xml", for ordering.
long long NumberIn(std::string_view name, std::string_view prefix) {
    long long n = 0;
    const char* first = name.data() + prefix.size();
    std::from_chars(first, name.data() + name.size(), n);
    return n;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view s, std::string_view head) {
    return s.substr(0, head.size()) == head;
}

} // namespace

std::unique_ptr<Parser> MakeUtf16Parser(TextSink& sink, bool bigEndian) {
    return std::make_unique<Utf16Parser>(sink, bigEndian);
}

std::unique_ptr<Parser> MakeOleParser(TextSink& sink) {
    return std::make_unique<OleParser>(sink);
}

std::unique_ptr<Parser> MakeRtfParser(TextSink& sink) {
    return std::make_unique<RtfParser>(sink);
}

std::unique_ptr<Parser> MakeXmlParser(TextSink& sink, XmlPart part) {
    return std::make_unique<XmlParser>(sink, part);
}

std::vector<ZipMember> PlanZip(const std::vector<std::string>& names, std::string_view mimetype) {
    std::vector<ZipMember> plan;
    auto find = [&](std::string_view name) -> long long {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return static_cast<long long>(i);
            }
        }
        return -1;
    };
    // Members named prefix<number>.xml in the order of their numbers.
    auto numbered = [&](std::string_view prefix, XmlPart part) {
        std::vector<std::pair<long long, std::size_t>> found;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string_view n = names[i];
            if (StartsWith(n, prefix) && EndsWith(n, ".xml") &&
                n.find('/', prefix.size()) == std::string_view::npos) {
                found.emplace_back(NumberIn(n, prefix), i);
            }
        }
        std::sort(found.begin(), found.end());
        for (const auto& [number, index] : found) {
            plan.push_back({index, part});
        }
    };

    if (StartsWith(mimetype, "application/vnd.oasis.opendocument.")) {
        if (const long long i = find("content.xml"); i >= 0) {
            plan.push_back({static_cast<std::size_t>(i), XmlPart::OdfContent});
        }
        return plan;
    }
    if (StartsWith(mimetype, "application/epub+zip")) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string_view n = names[i];
            if (EndsWith(n, ".xhtml") || EndsWith(n, ".html") || EndsWith(n, ".htm")) {
                plan.push_back({i, XmlPart::Xhtml});
            }
        }
        return plan;
    }
    if (find("[Content_Types].xml") < 0) {
        return plan;
    }
    if (const long long i = find("word/document.xml"); i >= 0) {
        plan.push_back({static_cast<std::size_t>(i), XmlPart::WordDocument});
        return plan;
    }
    if (const long long i = find("xl/sharedStrings.xml"); i >= 0) {
        plan.push_back({static_cast<std::size_t>(i), XmlPart::SheetStrings});
    }
    numbered("xl/worksheets/sheet", XmlPart::Worksheet);
    if (!plan.empty()) {
        return plan;
    }
    numbered("ppt/slides/slide", XmlPart::Slide);
    return plan;
}

} // namespace mildas::extract
