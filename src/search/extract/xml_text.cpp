// The parser of the XML parts of zipped documents through expat: which
// elements hold text and which end a line, per part type.

#include "search/extract/formats.h"

#include <algorithm>
#include <expat.h>
#include <iterator>

namespace mildas::extract {

namespace {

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

} // namespace

std::unique_ptr<Parser> MakeXmlParser(TextSink& sink, XmlPart part) {
    return std::make_unique<XmlParser>(sink, part);
}

} // namespace mildas::extract
