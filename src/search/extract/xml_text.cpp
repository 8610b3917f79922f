// The parser of the XML parts of zipped documents through expat: per part
// type, which elements hold text, which end a line, which are left out, and
// which are held back and written after the paragraph they stand in (notes,
// comments, ruby readings, text boxes) or after the part that links to them.

#include "search/extract/deferred_lines.h"
#include "search/extract/formats.h"

#include <algorithm>
#include <charconv>
#include <expat.h>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mildas::extract {

struct PartContext::Data {
    std::vector<std::string> sharedStrings;
    // A part's links: (relationship id, the part it names).
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> links;
    std::unordered_map<std::string, std::string> sheetNames;
    // Lines of parts written after the part that links to them.
    std::unordered_map<std::string, std::string> held;
    std::vector<std::string> heldOrder;
    std::size_t heldBytes = 0;
};

PartContext::PartContext() : data_(std::make_unique<Data>()) {}
PartContext::~PartContext() = default;

namespace {

// Held text kept for linked parts; past it a part is written where it is read.
constexpr std::size_t kMaxHeldBytes = 64u << 20;

void WriteLines(std::string_view lines, TextSink& sink) {
    std::size_t from = 0;
    while (from < lines.size()) {
        std::size_t end = lines.find("\r\n", from);
        if (end == std::string_view::npos) {
            end = lines.size();
        }
        sink.Text(lines.substr(from, end - from));
        sink.Break();
        from = end + 2;
    }
}

void WriteHeld(PartContext::Data& d, const std::string& part, TextSink& sink) {
    const auto links = d.links.find(part);
    if (links == d.links.end()) {
        return;
    }
    for (const auto& [id, target] : links->second) {
        const auto it = d.held.find(target);
        if (it != d.held.end()) {
            sink.Break();
            WriteLines(it->second, sink);
            d.held.erase(it);
        }
    }
}

} // namespace

void PartContext::WriteRest(TextSink& sink) {
    for (const std::string& part : data_->heldOrder) {
        const auto it = data_->held.find(part);
        if (it != data_->held.end()) {
            sink.Break();
            WriteLines(it->second, sink);
            data_->held.erase(it);
        }
    }
    data_->heldOrder.clear();
}

namespace {

std::string_view LocalName(std::string_view n) {
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The value of the attribute with the given local name, or empty.
std::string_view Attribute(const XML_Char** attrs, std::string_view local) {
    for (const XML_Char** a = attrs; a != nullptr && a[0] != nullptr; a += 2) {
        if (LocalName(a[0]) == local) {
            return a[1];
        }
    }
    return {};
}

// The part a link of source names: relative to the source's folder, or from
// the package's root when it begins with a slash.
std::string Resolve(std::string_view source, std::string_view target) {
    std::vector<std::string_view> path;
    auto add = [&](std::string_view s) {
        while (!s.empty()) {
            const std::size_t slash = s.find('/');
            const std::string_view seg = s.substr(0, slash);
            if (seg == "..") {
                if (!path.empty()) {
                    path.pop_back();
                }
            } else if (!seg.empty() && seg != ".") {
                path.push_back(seg);
            }
            if (slash == std::string_view::npos) {
                break;
            }
            s.remove_prefix(slash + 1);
        }
    };
    if (target.empty() || target[0] != '/') {
        const std::size_t slash = source.rfind('/');
        add(slash == std::string_view::npos ? std::string_view() : source.substr(0, slash));
    }
    add(target);
    std::string out;
    for (const std::string_view seg : path) {
        if (!out.empty()) {
            out += '/';
        }
        out += seg;
    }
    return out;
}

// The part whose links a .rels part lists: "xl/_rels/workbook.xml.rels"
// lists those of "xl/workbook.xml".
std::string LinkSource(std::string_view rels) {
    const std::size_t at = rels.rfind("_rels/");
    if (at == std::string_view::npos || (at > 0 && rels[at - 1] != '/')) {
        return {};
    }
    std::string_view name = rels.substr(at + 6);
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".rels") {
        name.remove_suffix(5);
    }
    return std::string(rels.substr(0, at)) + std::string(name);
}

bool IsXhtmlBlock(std::string_view n) {
    static constexpr std::string_view blocks[] = {
        "p",      "div",     "h1",    "h2",  "h3",     "h4",         "h5",         "h6",
        "li",     "td",      "th",    "tr",  "br",     "blockquote", "pre",        "dt",
        "dd",     "section", "dl",    "ul",  "ol",     "hr",         "table",      "caption",
        "figure", "article", "aside", "nav", "header", "footer",     "figcaption", "title"};
    return std::find(std::begin(blocks), std::end(blocks), n) != std::end(blocks);
}

bool IsOdf(XmlPart p) {
    return p == XmlPart::OdfContent || p == XmlPart::OdfSheets || p == XmlPart::OdfSlides ||
           p == XmlPart::OdfStyles;
}

// Follows the markup in the bytes before expat sees them: expat scans a
// tag, comment or declaration that is not complete yet from its start again
// with every piece, so one that grows without end costs the square of its
// length. Character data and CDATA sections it passes on as they come.
class MarkupGuard {
  public:
    // False when one piece of markup has grown past kMaxXmlMarkupBytes.
    bool Feed(std::string_view bytes) {
        for (const char ch : bytes) {
            if (state_ == State::Text) {
                if (ch == '<') {
                    state_ = State::Open;
                    length_ = 1;
                }
                continue;
            }
            if (state_ == State::CData) {
                if (ch == '>' && last_[0] == ']' && last_[1] == ']') {
                    state_ = State::Text;
                }
                Remember(ch);
                continue;
            }
            if (++length_ > kMaxXmlMarkupBytes) {
                return false;
            }
            Step(ch);
        }
        return true;
    }

  private:
    enum class State : unsigned char { Text, Open, Tag, Bang, Comment, CData, Pi, Decl };

    void Remember(char ch) {
        last_[0] = last_[1];
        last_[1] = ch;
    }

    void Step(char ch) {
        switch (state_) {
        case State::Open:
            last_[0] = last_[1] = 0;
            if (ch == '!') {
                state_ = State::Bang;
                prefix_.clear();
            } else if (ch == '?') {
                state_ = State::Pi;
            } else {
                state_ = State::Tag;
                quote_ = 0;
                Step(ch);
            }
            return;
        case State::Tag:
            if (quote_ != 0) {
                quote_ = ch == quote_ ? 0 : quote_;
            } else if (ch == '"' || ch == '\'') {
                quote_ = ch;
            } else if (ch == '>') {
                state_ = State::Text;
            }
            return;
        case State::Bang: {
            prefix_ += ch;
            const std::string_view p = prefix_;
            static constexpr std::string_view kComment = "--", kCData = "[CDATA[";
            if (p == kComment) {
                state_ = State::Comment;
            } else if (p == kCData) {
                state_ = State::CData;
            } else if (kComment.substr(0, p.size()) != p && kCData.substr(0, p.size()) != p) {
                state_ = State::Decl;
                quote_ = 0;
                brackets_ = 0;
                const std::string replay = prefix_;
                for (const char c : replay) {
                    Step(c);
                }
            }
            return;
        }
        case State::Comment:
            if (ch == '>' && last_[0] == '-' && last_[1] == '-') {
                state_ = State::Text;
            }
            Remember(ch);
            return;
        case State::Pi:
            if (ch == '>' && last_[1] == '?') {
                state_ = State::Text;
            }
            Remember(ch);
            return;
        case State::Decl:
            if (quote_ != 0) {
                quote_ = ch == quote_ ? 0 : quote_;
            } else if (ch == '"' || ch == '\'') {
                quote_ = ch;
            } else if (ch == '[') {
                ++brackets_;
            } else if (ch == ']') {
                brackets_ = brackets_ > 0 ? brackets_ - 1 : 0;
            } else if (ch == '>' && brackets_ == 0) {
                state_ = State::Text;
            }
            return;
        case State::Text:
        case State::CData:
            return;
        }
    }

    State state_ = State::Text;
    std::size_t length_ = 0;
    char quote_ = 0;
    char last_[2] = {0, 0};
    std::size_t brackets_ = 0;
    std::string prefix_;
};

class XmlParser final : public Parser {
  public:
    XmlParser(TextSink& sink, XmlPart part, PartContext* context, std::string_view member)
        : sink_(sink), part_(part), context_(context != nullptr ? &context->data() : nullptr),
          member_(member), heldSink_([this](std::string_view s) {
              held_ += s;
              return true;
          }) {
        // Comments and notes are held for the part that links to them.
        holding_ =
            context_ != nullptr && (part == XmlPart::SheetComments || part == XmlPart::SlideNotes);
        if (part == XmlPart::OdfStyles) {
            skip_ = 1; // only the headers and footers of styles.xml are text
        }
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
        if (!guard_.Feed(bytes)) {
            bad_ = true;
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
        Target().Break();
        deferred_.WriteTo(Target());
        if (holding_) {
            heldSink_.Finish();
            if (context_->heldBytes + held_.size() <= kMaxHeldBytes) {
                context_->heldBytes += held_.size();
                context_->held[member_] = std::move(held_);
                context_->heldOrder.push_back(member_);
            } else {
                WriteLines(held_, sink_);
            }
        } else if (context_ != nullptr &&
                   (part_ == XmlPart::Worksheet || part_ == XmlPart::Slide)) {
            WriteHeld(*context_, member_, sink_);
        }
        sink_.Break();
        return !bad_;
    }

  private:
    // What an element changed when it began, undone when it ends.
    struct Frame {
        bool collect = false;   // its text is text of the document
        bool skip = false;      // nothing inside it is
        bool unskip = false;    // it is text inside a part that is skipped otherwise
        bool paragraph = false; // it is a paragraph: its end ends a line
        bool line = false;      // its end ends a line (a cell, a comment)
        bool defer = false;     // its text is held until its paragraph has ended
        bool reading = false;   // a ruby reading: a held line of its own
        bool keepCollect = false;
        bool block = false;      // an XHTML block: a line end before and after
        bool capture = false;    // its text is kept in value_ (a shared string, an index)
        bool annotation = false; // an OpenDocument comment
        bool table = false;      // a spreadsheet's table
        int savedCollect = 0;
    };

    static void OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
        static_cast<XmlParser*>(self)->Start(name, attrs);
    }
    static void OnEnd(void* self, const XML_Char*) { static_cast<XmlParser*>(self)->EndElement(); }
    static void OnText(void* self, const XML_Char* s, int len) {
        static_cast<XmlParser*>(self)->Chars(std::string_view(s, static_cast<std::size_t>(len)));
    }
    static void OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* p = static_cast<XmlParser*>(self);
        p->bad_ = true;
        XML_StopParser(p->parser_, XML_FALSE);
    }

    // Where the part's own lines go: the held text of a linked part, or the sink.
    TextSink& Target() { return holding_ ? heldSink_ : sink_; }
    // Where text goes now: held until the paragraph ends, or the part's lines.
    TextSink& Out() { return defer_ > 0 ? deferred_.sink() : Target(); }

    void Start(std::string_view qualified, const XML_Char** attrs) {
        const std::string_view n = LocalName(qualified);
        if (++depth_ > kMaxXmlDepth) {
            bad_ = true;
            XML_StopParser(parser_, XML_FALSE);
            return;
        }
        Frame f;
        if (depth_ == 1) {
            Root(attrs);
        }
        switch (part_) {
        case XmlPart::OdfContent:
        case XmlPart::OdfSheets:
        case XmlPart::OdfSlides:
        case XmlPart::OdfStyles:
            StartOdf(qualified, n, attrs, f);
            break;
        case XmlPart::WordDocument:
            if (n == "t") {
                f.collect = true;
            } else if (n == "p") {
                Paragraph(f);
            } else if (n == "tab" || n == "br" || n == "cr") {
                Out().Space();
            } else if (n == "del" || n == "moveFrom" || n == "Fallback") {
                f.skip = true; // deleted or moved-away runs; a drawing's duplicate
            } else if (n == "rt") {
                f.defer = f.reading = f.keepCollect = true;
            }
            break;
        case XmlPart::Slide:
        case XmlPart::SlideNotes:
            if (n == "t") {
                f.collect = true;
            } else if (n == "p") {
                Paragraph(f);
            } else if (n == "tab" || n == "br") {
                Out().Space();
            } else if (n == "fld") {
                f.skip = true; // a slide number or date, not written by anyone
            }
            break;
        case XmlPart::SheetStrings:
            if (n == "si") {
                // With a context the strings are kept for the cells that use them.
                f.line = context_ == nullptr;
                f.capture = context_ != nullptr;
                value_.clear();
            } else if (n == "t") {
                f.collect = true;
            } else if (n == "rPh") {
                f.skip = true; // the phonetic reading of the text before it
            }
            break;
        case XmlPart::Worksheet:
            if (n == "c") {
                sharedCell_ = Attribute(attrs, "t") == "s";
                f.line = true;
                value_.clear();
            } else if (n == "v") {
                // A shared string's index is looked up at the cell's end.
                f.collect = !sharedCell_ || context_ != nullptr;
                f.capture = sharedCell_;
            } else if (n == "t") {
                f.collect = true;
            } else if (n == "rPh" || n == "f") {
                f.skip = true; // readings and formulas are not text of the sheet
            }
            break;
        case XmlPart::SheetComments:
            if (n == "comment") {
                f.line = true;
            } else if (n == "t") {
                f.collect = true;
            } else if (n == "rPh") {
                f.skip = true;
            }
            break;
        case XmlPart::Workbook:
            if (n == "sheet" && context_ != nullptr) {
                const std::string id(Attribute(attrs, "id"));
                const auto links = context_->links.find(member_);
                if (links != context_->links.end()) {
                    for (const auto& [rid, target] : links->second) {
                        if (rid == id) {
                            context_->sheetNames[target] = Attribute(attrs, "name");
                        }
                    }
                }
            }
            break;
        case XmlPart::Relationships:
            if (n == "Relationship" && context_ != nullptr &&
                Attribute(attrs, "TargetMode") != "External") {
                const std::string source = LinkSource(member_);
                context_->links[source].emplace_back(Attribute(attrs, "Id"),
                                                     Resolve(source, Attribute(attrs, "Target")));
            }
            break;
        case XmlPart::Xhtml:
            if (n == "body") {
                f.collect = true;
            } else if (n == "script" || n == "style" || n == "rt" || n == "rp") {
                f.skip = true; // ruby readings are left out like phonetic runs
            } else if (IsXhtmlBlock(n)) {
                f.block = true;
                Out().Break();
            }
            break;
        }
        Apply(f);
        frames_.push_back(f);
    }

    void StartOdf(std::string_view qualified, std::string_view n, const XML_Char** attrs,
                  Frame& f) {
        if (!frames_.empty() && frames_.back().annotation && n != "p" && n != "h" && n != "list") {
            f.skip = true; // a comment's author and date
            return;
        }
        if (n == "p" || n == "h") {
            Paragraph(f);
        } else if (n == "s" || n == "tab" || n == "line-break") {
            if (collect_ > 0) {
                Out().Space();
            }
        } else if (n == "note-citation" || n == "tracked-changes" ||
                   qualified.substr(0, 4) == "svg:") {
            // A note's number, the text that tracked changes removed, a
            // drawing's title and description.
            f.skip = true;
        } else if (n == "ruby-text") {
            f.defer = f.reading = f.keepCollect = true;
        } else if (n == "note-body" || n == "annotation" || n == "text-box") {
            f.defer = paragraphs_ > 0; // written after the paragraph it stands in
            f.annotation = n == "annotation";
        } else if (part_ == XmlPart::OdfStyles &&
                   (n == "header" || n == "footer" || n == "header-left" || n == "footer-left" ||
                    n == "header-first" || n == "footer-first")) {
            f.unskip = true;
        } else if (part_ == XmlPart::OdfSheets && n == "table") {
            if (tables_ == 0) {
                Out().PageMark();
                Out().Text(Attribute(attrs, "name"));
                Out().Break();
            }
            f.table = true;
        } else if (part_ == XmlPart::OdfSlides && n == "page") {
            Out().PageMark();
        }
    }

    // A paragraph; one that begins inside another (in a text box or a
    // shape anchored there) is written after it.
    void Paragraph(Frame& f) {
        f.paragraph = true;
        f.collect = IsOdf(part_);
        f.defer = paragraphs_ > 0 && defer_ == 0;
    }

    // The start of the part: a sheet's or slide's form-feed line.
    void Root(const XML_Char**) {
        if (part_ == XmlPart::Slide) {
            sink_.PageMark();
        } else if (part_ == XmlPart::Worksheet) {
            sink_.PageMark();
            if (context_ != nullptr) {
                const auto it = context_->sheetNames.find(member_);
                if (it != context_->sheetNames.end()) {
                    sink_.Text(it->second);
                    sink_.Break();
                }
            }
        }
    }

    void Apply(Frame& f) {
        if (f.defer) {
            f.savedCollect = collect_;
            if (!f.keepCollect) {
                collect_ = 0;
            }
            ++defer_;
        }
        if (f.paragraph) {
            ++paragraphs_;
        }
        collect_ += f.collect ? 1 : 0;
        skip_ += f.skip ? 1 : 0;
        skip_ -= f.unskip ? 1 : 0;
        tables_ += f.table ? 1 : 0;
        if (f.capture) {
            capture_ = &value_;
        }
    }

    void EndElement() {
        --depth_;
        if (frames_.empty()) {
            return;
        }
        const Frame f = frames_.back();
        frames_.pop_back();
        skip_ += f.unskip ? 1 : 0;
        skip_ -= f.skip ? 1 : 0;
        collect_ -= f.collect ? 1 : 0;
        tables_ -= f.table ? 1 : 0;
        if (f.capture) {
            capture_ = nullptr;
            if (part_ == XmlPart::SheetStrings) {
                context_->sharedStrings.push_back(value_);
            }
        }
        if (f.paragraph) {
            --paragraphs_;
            Out().Break();
            if (defer_ == 0 && paragraphs_ == 0) {
                deferred_.WriteTo(Target());
            }
        }
        if (f.line) {
            if (part_ == XmlPart::Worksheet && sharedCell_ && context_ != nullptr) {
                // The shared string whose index the cell holds.
                std::size_t k = 0;
                const auto [end, ec] =
                    std::from_chars(value_.data(), value_.data() + value_.size(), k);
                if (ec == std::errc() && end == value_.data() + value_.size() &&
                    k < context_->sharedStrings.size()) {
                    Out().Text(context_->sharedStrings[k]);
                }
            }
            Out().Break();
        }
        if (f.block) {
            Out().Break();
        }
        if (f.defer) {
            if (f.reading) {
                deferred_.sink().Break();
            }
            collect_ = f.savedCollect;
            --defer_;
            if (defer_ == 0 && deferred_.Large()) {
                deferred_.WriteTo(Target());
            }
        }
    }

    void Chars(std::string_view s) {
        if (collect_ <= 0 || skip_ > 0) {
            return;
        }
        if (capture_ != nullptr) {
            capture_->append(s);
            return;
        }
        if (IsOdf(part_) || part_ == XmlPart::Xhtml) {
            // Source line breaks are layout of the file, not of the text: a
            // break between two CJK characters joins them.
            std::size_t from = 0;
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s[i] == '\n' || s[i] == '\r') {
                    Out().Text(s.substr(from, i - from));
                    Out().SoftSpace();
                    from = i + 1;
                }
            }
            Out().Text(s.substr(from));
            return;
        }
        Out().Text(s);
    }

    TextSink& sink_;
    XmlPart part_;
    PartContext::Data* context_;
    std::string member_;
    XML_Parser parser_ = nullptr;
    MarkupGuard guard_;
    std::vector<Frame> frames_;
    DeferredLines deferred_;
    std::string held_;
    TextSink heldSink_;
    bool holding_ = false;
    int depth_ = 0;
    int collect_ = 0;
    int skip_ = 0;
    int defer_ = 0;
    int paragraphs_ = 0;
    int tables_ = 0;
    std::string value_;
    std::string* capture_ = nullptr;
    bool sharedCell_ = false;
    bool bad_ = false;
};

} // namespace

std::unique_ptr<Parser> MakeXmlParser(TextSink& sink, XmlPart part, PartContext* context,
                                      std::string_view member) {
    return std::make_unique<XmlParser>(sink, part, context, member);
}

} // namespace mildas::extract
