#include "search/extract/zip_plan.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace mildas::extract {

namespace {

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
