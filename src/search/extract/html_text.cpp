// The web page parser: the charset settled from the head of the input, the
// input decoded to UTF-8 and pushed through libxml2's HTML parser, whose
// SAX events say which text is shown and where lines end.

#include "search/extract/html_text.h"

#include "search/extract/jp_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <libxml/HTMLparser.h>
#include <optional>
#include <string>

namespace mildas::extract {

namespace {

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The label after "name" at lower[at..]: optional spaces, '=', optional
// spaces and quote, then up to a quote, space, ';' or '>'.
std::string_view ValueAfter(std::string_view lower, std::size_t at) {
    // The result points into lower, which must outlive it. For ' = "shift_jis">' the spaces, '='
    // and the opening quote are skipped and shift_jis is returned; without '=' the result is
    // empty.
    auto skip = [&] {
        while (at < lower.size() &&
               (lower[at] == ' ' || lower[at] == '\t' || lower[at] == '\n' || lower[at] == '\r')) {
            ++at;
        }
    };
    skip();
    if (at >= lower.size() || lower[at] != '=') {
        return {};
    }
    ++at;
    skip();
    if (at < lower.size() && (lower[at] == '"' || lower[at] == '\'')) {
        ++at;
    }
    const std::size_t end = lower.find_first_of("\"' \t\r\n;>/", at);
    return lower.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// The charset the page declares in its first bytes, when it is one of ours.
std::optional<Encoding> DeclaredCharset(std::string_view head) {
    // A UTF-8 byte-order mark wins over any label in the page.
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        return Encoding::Utf8;
    }
    const std::string lower = LowerAscii(head);
    Encoding e{};
    if (lower.compare(0, 5, "<?xml") == 0) {
        const std::size_t close = lower.find("?>");
        const std::size_t enc = lower.find("encoding", 5);
        // The label must lie inside the XML declaration. If the head ends before "?>", close is
        // npos, larger than any position, and the label still counts.
        if (enc != std::string::npos && enc < close &&
            EncodingOfLabel(ValueAfter(lower, enc + 8), e)) {
            return e;
        }
    }
    for (std::size_t meta = lower.find("<meta"); meta != std::string::npos;
         meta = lower.find("<meta", meta + 5)) {
        const std::size_t close = lower.find('>', meta);
        // The cut is made on a view, since string::substr would return a temporary that tag would
        // outlive.
        const std::string_view tag = std::string_view(lower).substr(
            meta, close == std::string::npos ? std::string::npos : close - meta);
        // Both <meta charset=...> and content="text/html; charset=...".
        for (std::size_t at = tag.find("charset"); at != std::string_view::npos;
             at = tag.find("charset", at + 7)) {
            // An unknown label does not end the search: the first one that names a known encoding
            // is taken, here or in a later meta element.
            if (EncodingOfLabel(ValueAfter(tag, at + 7), e)) {
                return e;
            }
        }
    }
    return std::nullopt;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose content is not shown as text of the page.
bool IsHidden(std::string_view n) {
    return OneOf(n, {"head", "title", "script", "style", "noscript", "template", "rp"});
}

// Elements that begin and end a line of their own.
bool IsBlock(std::string_view n) {
    static constexpr std::string_view blocks[] = {
        "p",        "div",    "h1",      "h2",      "h3",      "h4",         "h5",
        "h6",       "li",     "td",      "th",      "tr",      "br",         "blockquote",
        "pre",      "dt",     "dd",      "section", "dl",      "ul",         "ol",
        "hr",       "table",  "caption", "figure",  "article", "aside",      "nav",
        "header",   "footer", "main",    "address", "center",  "figcaption", "form",
        "fieldset", "legend", "details", "summary", "option",  "textarea",   "body",
        "dir",      "menu",   "thead",   "tbody",   "tfoot",   "frameset",   "noframes"};
    return std::find(std::begin(blocks), std::end(blocks), n) != std::end(blocks);
}

bool IsSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void Quiet(void*, const char*, ...) {}

// Holds back the first bytes until the charset can be settled, then decodes and parses piece by
// piece; libxml2 calls back into Start, Finish and Chars during each push. Pieces go to Feed in
// order, then End is called once. Once bad_ is set, nothing more is parsed and both return false.
class HtmlParser final : public Parser {
  public:
    explicit HtmlParser(TextSink& sink) : sink_(sink) {}
    ~HtmlParser() override {
        if (ctxt_ != nullptr) {
            htmlFreeParserCtxt(ctxt_);
        }
    }
    HtmlParser(const HtmlParser&) = delete;
    HtmlParser& operator=(const HtmlParser&) = delete;

    bool Feed(std::string_view bytes) override {
        if (bad_) {
            return false;
        }
        if (decoder_ == nullptr) {
            // Only the missing part of the head is taken from this piece. With a limit of 1000
            // bytes and 900 held, a piece of 300 gives 100 to the head; Begin parses the head, and
            // the other 200 follow below.
            const std::size_t room = kHtmlCharsetBytes - std::min(head_.size(), kHtmlCharsetBytes);
            head_.append(bytes.substr(0, room));
            if (head_.size() < kHtmlCharsetBytes) {
                return true;
            }
            Begin();
            bytes.remove_prefix(std::min(room, bytes.size()));
        }
        Push(bytes);
        return !bad_ && !sink_.Failed();
    }

    bool End() override {
        // A page shorter than the head limit, even an empty one, gets its decoder only here.
        if (decoder_ == nullptr) {
            Begin();
        }
        if (!bad_) {
            utf8_.clear();
            decoder_->End(utf8_);
            PushUtf8(utf8_);
        }
        if (!bad_ && ctxt_ != nullptr) {
            // The closing call makes libxml2 parse what it still holds, so text may yet arrive;
            // Block must therefore come after it, to end the last line and write the readings left
            // over.
            htmlParseChunk(ctxt_, nullptr, 0, 1);
        }
        Block();
        return !bad_;
    }

  private:
    void Begin() {
        const std::optional<Encoding> declared = DeclaredCharset(head_);
        // The decoder is set even if the parser context then fails, so a null decoder_ means just
        // that Begin has not run.
        decoder_ = std::make_unique<Decoder>(declared ? *declared : GuessEncoding(head_));
        htmlSAXHandler sax;
        // Callbacks left null are skipped by libxml2, so no document tree is built and memory does
        // not grow with the page's elements.
        std::memset(&sax, 0, sizeof sax);
        sax.startElement = &HtmlParser::OnStart;
        sax.endElement = &HtmlParser::OnEnd;
        sax.characters = &HtmlParser::OnText;
        // White space that libxml2 holds to be ignorable may still part two words, so it takes the
        // same path as text.
        sax.ignorableWhitespace = &HtmlParser::OnText;
        sax.warning = &Quiet;
        sax.error = &Quiet;
        ctxt_ = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
        if (ctxt_ == nullptr) {
            bad_ = true;
            return;
        }
        // The input is UTF-8 already: a <meta charset> must not switch it again.
        htmlCtxtUseOptions(ctxt_, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
        std::string head;
        head.swap(head_);
        if (head.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            head.erase(0, 3); // the byte-order mark is no text
        }
        Push(head);
    }

    void Push(std::string_view bytes) {
        if (bad_ || bytes.empty()) {
            return;
        }
        utf8_.clear();
        decoder_->Feed(bytes, utf8_);
        PushUtf8(utf8_);
    }

    void PushUtf8(std::string_view s) {
        if (bad_ || s.empty()) {
            return;
        }
        if (s.find('\0') != std::string_view::npos) {
            bad_ = true; // binary data: no web page
            return;
        }
        // Pieces are bounded by the reader (and the decoder's growth), far below INT_MAX.
        htmlParseChunk(ctxt_, s.data(), static_cast<int>(s.size()), 0);
    }

    // libxml2 hands back the pointer given at the context's creation, which is this parser. The
    // callbacks are static because a C library cannot call member functions.
    static void OnStart(void* self, const xmlChar* name, const xmlChar**) {
        static_cast<HtmlParser*>(self)->Start(Name(name));
    }
    static void OnEnd(void* self, const xmlChar* name) {
        static_cast<HtmlParser*>(self)->Finish(Name(name));
    }
    static void OnText(void* self, const xmlChar* s, int len) {
        static_cast<HtmlParser*>(self)->Chars(
            std::string_view(reinterpret_cast<const char*>(s), static_cast<std::size_t>(len)));
    }
    static std::string Name(const xmlChar* name) {
        return LowerAscii(name != nullptr ? reinterpret_cast<const char*>(name) : "");
    }

    // An element in none of the lists, such as span or b, changes nothing, so its text runs on in
    // the same line.
    void Start(const std::string& n) {
        if (IsHidden(n)) {
            ++hidden_;
        } else if (n == "rt") {
            ++ruby_;
        } else if (IsBlock(n)) {
            pre_ += n == "pre" ? 1 : 0;
            Block();
        }
    }

    void Finish(const std::string& n) {
        if (IsHidden(n)) {
            // The depths stop at zero: at -1, the next script element would only bring hidden_
            // back to 0, and its code would be written as text.
            hidden_ = std::max(hidden_ - 1, 0);
        } else if (n == "rt") {
            ruby_ = std::max(ruby_ - 1, 0);
            // A space parts the readings: 漢 with かん and 字 with じ gather as "かん じ ", while the base
            // text 漢字 stays whole in its line.
            if (!readings_.empty() && readings_.back() != ' ') {
                readings_ += ' ';
            }
        } else if (IsBlock(n)) {
            pre_ = std::max(pre_ - (n == "pre" ? 1 : 0), 0);
            Block();
        }
    }

    // Ends the line, then puts the ruby readings of the paragraph on their own.
    void Block() {
        sink_.Break();
        if (!readings_.empty()) {
            sink_.Text(readings_);
            sink_.Break();
            // Cleared so that the next block does not write the same readings again.
            readings_.clear();
        }
    }

    void Chars(std::string_view s) {
        if (hidden_ > 0) {
            return;
        }
        if (ruby_ > 0) {
            constexpr std::size_t kMaxReadings = 4096;
            // Limits what a page without block elements can pile up; readings past the limit are
            // dropped until Block empties the buffer.
            if (readings_.size() < kMaxReadings) {
                readings_.append(s.substr(0, kMaxReadings - readings_.size()));
            }
            return;
        }
        std::size_t i = 0;
        // Each pass takes either a run of white space or a run of other bytes, at least one byte
        // long, so i always moves on.
        while (i < s.size()) {
            // A run of white space (a no-break space counts as one).
            std::size_t j = i;
            bool lineBreak = false;
            while (j < s.size()) {
                if (IsSpaceByte(s[j])) {
                    lineBreak = lineBreak || s[j] == '\n' || s[j] == '\r';
                    // Inside pre each '\n' ends a line; '\r' alone does not, so "\r\n" breaks
                    // once.
                    if (pre_ > 0 && s[j] == '\n') {
                        sink_.Break();
                    }
                    ++j;
                } else if (s.substr(j, 2) == "\xC2\xA0") {
                    j += 2;
                } else {
                    break;
                }
            }
            if (j > i) {
                // A source line wrapped between two kanji must not split a word, so it gives a
                // soft space, which is dropped beside CJK characters; a run without a line end, or
                // any run inside pre, gives a real one.
                if (lineBreak && pre_ == 0) {
                    sink_.SoftSpace(); // layout of the source, not of the text
                } else {
                    sink_.Space();
                }
                i = j;
                continue;
            }
            while (j < s.size() && !IsSpaceByte(s[j]) && s.substr(j, 2) != "\xC2\xA0") {
                ++j;
            }
            sink_.Text(s.substr(i, j - i));
            i = j;
        }
    }

    // Held by reference: the sink must outlive the parser.
    TextSink& sink_;
    std::string head_;
    std::string utf8_;
    std::unique_ptr<Decoder> decoder_;
    htmlParserCtxtPtr ctxt_ = nullptr;
    // Depths rather than flags, so that after a style inside a head closes, the rest of the head
    // stays hidden.
    int hidden_ = 0;
    int ruby_ = 0;
    int pre_ = 0;
    std::string readings_;
    bool bad_ = false;
};

} // namespace

std::unique_ptr<Parser> MakeHtmlParser(TextSink& sink) {
    // This handler is libxml2's own global setting, apart from the callbacks of one parser;
    // without it, messages that bypass those would go to stderr.
    xmlSetGenericErrorFunc(nullptr, &Quiet);
    return std::make_unique<HtmlParser>(sink);
}

} // namespace mildas::extract
