/*
 * Turns the member names of a zip, and the start of its mimetype member, into an ordered reading
 * plan without opening the archive. OpenDocument and EPUB are tried first, by mimetype, then the
 * word/, xl/ and ppt/ layouts by member name, and the first kind that fits decides the plan alone.
 * The planned indexes are positions in names, so the caller must pass the names in archive order.
 * The plan is empty when no kind fits or none of the wanted parts is present.
 */
#include "search/extract/zip_plan.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace mildas::extract {

namespace {

// The number in a member name such as "ppt/slides/slide12.xml", for ordering.
long long NumberIn(std::string_view name, std::string_view prefix) {
    // Stays 0 when no digits follow the prefix or the number overflows, so "word/header.xml" sorts
    // before "word/header1.xml". The name must already be known to start with prefix.
    long long n = 0;
    const char* first = name.data() + prefix.size();
    std::from_chars(first, name.data() + name.size(), n);
    return n;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    // The length test comes first because the subtraction would wrap for a name shorter than tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view s, std::string_view head) {
    return s.substr(0, head.size()) == head;
}

} // namespace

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
    // A missing member is skipped without an error, since parts such as footnotes are optional.
    auto add = [&](std::string_view name, XmlPart part) {
        if (const long long i = find(name); i >= 0) {
            plan.push_back({static_cast<std::size_t>(i), part});
        }
    };
    // Members named prefix<number>.xml (or another suffix) in the order of
    // their numbers.
    auto numbered = [&](std::string_view prefix, XmlPart part, std::string_view suffix = ".xml") {
        std::vector<std::pair<long long, std::size_t>> found;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string_view n = names[i];
            // The search for '/' starts after the prefix, which keeps out members of deeper
            // folders that share it.
            if (StartsWith(n, prefix) && EndsWith(n, suffix) &&
                n.find('/', prefix.size()) == std::string_view::npos) {
                found.emplace_back(NumberIn(n, prefix), i);
            }
        }
        // Sorting by value puts slide2 before slide10, which sorting by name would not. Equal
        // numbers fall back to archive order through the second half of the pair.
        std::sort(found.begin(), found.end());
        for (const auto& [number, index] : found) {
            plan.push_back({index, part});
        }
    };

    constexpr std::string_view kOdf = "application/vnd.oasis.opendocument.";
    if (StartsWith(mimetype, kOdf)) {
        // Only the start of kind is compared, so "text-template" is handled as text and
        // "spreadsheet-template" as a spreadsheet.
        const std::string_view kind = mimetype.substr(kOdf.size());
        add("content.xml", StartsWith(kind, "spreadsheet")    ? XmlPart::OdfSheets
                           : StartsWith(kind, "presentation") ? XmlPart::OdfSlides
                                                              : XmlPart::OdfContent);
        if (StartsWith(kind, "text")) {
            add("styles.xml", XmlPart::OdfStyles); // headers and footers
        }
        return plan;
    }
    if (StartsWith(mimetype, "application/epub+zip")) {
        // Chapters come in archive order here, which need not be the reading order.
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
    if (find("word/document.xml") >= 0) {
        for (const char* name : {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml",
                                 "word/comments.xml"}) {
            add(name, XmlPart::WordDocument);
        }
        numbered("word/header", XmlPart::WordDocument);
        numbered("word/footer", XmlPart::WordDocument);
        return plan;
    }
    // Links, sheet names and shared strings first; comments and notes are
    // held and written after the sheet or slide that links to them.
    if (find("xl/workbook.xml") >= 0 || find("xl/sharedStrings.xml") >= 0) {
        add("xl/_rels/workbook.xml.rels", XmlPart::Relationships);
        add("xl/workbook.xml", XmlPart::Workbook);
        numbered("xl/worksheets/_rels/sheet", XmlPart::Relationships, ".xml.rels");
        add("xl/sharedStrings.xml", XmlPart::SheetStrings);
        numbered("xl/comments", XmlPart::SheetComments);
        numbered("xl/worksheets/sheet", XmlPart::Worksheet);
        return plan;
    }
    numbered("ppt/slides/_rels/slide", XmlPart::Relationships, ".xml.rels");
    numbered("ppt/notesSlides/notesSlide", XmlPart::SlideNotes);
    numbered("ppt/slides/slide", XmlPart::Slide);
    return plan;
}

} // namespace mildas::extract
