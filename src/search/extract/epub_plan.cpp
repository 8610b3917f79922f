// The EPUB container and package documents read through expat, and the
// spine mapped to the members of the zip.

#include "search/extract/epub_plan.h"

#include <expat.h>
#include <unordered_map>

namespace mildas::extract {

namespace {

// Finds the chapters of an EPUB in reading order from its member names and a callback that reads
// one member. PlanEpub locates the container document, takes the package paths from
// ContainerRootfiles and the chapter references from PackageSpine, and turns both into member
// names with ResolveHref, since each is relative to the folder of its own base. Both documents go
// through ParseXml, and what was gathered from one that fails to parse is dropped whole. An empty
// plan means that no chapter could be reached.
constexpr std::size_t kMaxItems = 100000; // manifest items and spine entries
constexpr std::string_view kContainer = "META-INF/container.xml";
constexpr std::string_view kPackageType = "application/oebps-package+xml";

// Expat runs here without namespace processing, so a prefix is part of the name: "opf:item" gives
// "item". The view points into expat's string and lasts only as long as the handler call.
std::string_view LocalName(const XML_Char* name) {
    std::string_view n(name);
    const std::size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// A missing attribute and an empty one both give an empty view. The value belongs to expat, so
// callers copy it before their handler returns.
std::string_view Attribute(const XML_Char** attrs, std::string_view name) {
    for (const XML_Char** a = attrs; a != nullptr && a[0] != nullptr; a += 2) {
        if (LocalName(a[0]) == name) {
            return a[1];
        }
    }
    return {};
}

// Parses xml whole with onStart called for each element; false when it is
// not well-formed or declares entities.
template <class OnStart> bool ParseXml(std::string_view xml, OnStart onStart) {
    // Expat takes plain C function pointers, which a capturing lambda cannot become, so the
    // callback and the parser travel through the user data pointer.
    struct State {
        OnStart* onStart;
        XML_Parser parser;
    };
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) {
        return false;
    }
    State state{&onStart, parser};
    XML_SetUserData(parser, &state);
    XML_SetStartElementHandler(parser,
                               [](void* data, const XML_Char* name, const XML_Char** attrs) {
                                   (*static_cast<State*>(data)->onStart)(LocalName(name), attrs);
                               });
    // Stopping at the first declaration makes XML_Parse report an error, so no declared entity is
    // ever expanded, however deeply it nests. Elements seen before that have already reached
    // onStart, so callers must discard their results on false.
    XML_SetEntityDeclHandler(parser, [](void* data, const XML_Char*, int, const XML_Char*, int,
                                        const XML_Char*, const XML_Char*, const XML_Char*,
                                        const XML_Char*) {
        XML_StopParser(static_cast<State*>(data)->parser, XML_FALSE);
    });
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool ok = true;
    // In pieces, as XML_Parse takes an int length.
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t at = 0; ok && at < xml.size(); at += kPiece) {
        const std::string_view piece = xml.substr(at, kPiece);
        ok = XML_Parse(parser, piece.data(), static_cast<int>(piece.size()), XML_FALSE) ==
             XML_STATUS_OK;
    }
    // The empty final piece tells expat that the input is over; an element left open, or an empty
    // document, fails only here.
    ok = ok && XML_Parse(parser, "", 0, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The slash is kept so that ResolveHref can simply prepend the folder: "OEBPS/content.opf" gives
// "OEBPS/", and a name at the top gives "".
std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsContentType(std::string_view type, std::string_view href) {
    if (type == "application/xhtml+xml" || type == "text/html") {
        return true;
    }
    // A package that names no type: the name says it.
    return type.empty() &&
           (EndsWith(href, ".xhtml") || EndsWith(href, ".html") || EndsWith(href, ".htm"));
}

} // namespace

// Gives the member name an href points to, or an empty string when ".." climbs above the root.
// With folder "OEBPS/", "../Text/a%20b.xhtml#c" loses "#c", decodes to "../Text/a b.xhtml", and
// ".." then drops "OEBPS", leaving "Text/a b.xhtml".
std::string ResolveHref(std::string_view folder, std::string_view href) {
    // Cut before decoding, so that an escaped "%23" stays in the name as "#" and does not start a
    // fragment.
    href = href.substr(0, href.find_first_of("#?"));
    std::string decoded;
    for (std::size_t i = 0; i < href.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands.
        if (href[i] == '%' && i + 2 < href.size() && HexValue(href[i + 1]) >= 0 &&
            HexValue(href[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(href[i + 1]) * 16 + HexValue(href[i + 2]));
            i += 2;
        } else {
            decoded += href[i];
        }
    }
    // A leading slash means the root of the zip, so folder is not used.
    std::string path =
        !decoded.empty() && decoded[0] == '/' ? decoded.substr(1) : std::string(folder) + decoded;
    // The parts are views into path, which must stay unchanged until they are joined.
    std::vector<std::string_view> parts;
    const std::string_view all = path;
    for (std::size_t from = 0; from <= all.size();) {
        std::size_t slash = all.find('/', from);
        if (slash == std::string_view::npos) {
            slash = all.size();
        }
        const std::string_view part = all.substr(from, slash - from);
        if (part == "..") {
            if (parts.empty()) {
                return {};
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string out;
    for (const std::string_view part : parts) {
        out += out.empty() ? "" : "/";
        out += part;
    }
    return out;
}

// Paths of the package type come first, the others after them as a fallback, each group in
// document order.
std::vector<std::string> ContainerRootfiles(std::string_view xml) {
    std::vector<std::string> packages, others;
    const bool ok = ParseXml(xml, [&](std::string_view name, const XML_Char** attrs) {
        if (name != "rootfile" || packages.size() + others.size() >= kMaxItems) {
            return;
        }
        const std::string_view path = Attribute(attrs, "full-path");
        if (!path.empty()) {
            const std::string_view type = Attribute(attrs, "media-type");
            (type == kPackageType ? packages : others).emplace_back(path);
        }
    });
    if (!ok) {
        return {};
    }
    packages.insert(packages.end(), others.begin(), others.end());
    return packages;
}

std::vector<std::string> PackageSpine(std::string_view opf) {
    struct Item {
        std::string href;
        std::string type;
    };
    std::unordered_map<std::string, Item> manifest;
    // Only ids are kept while parsing and looked up afterwards, so manifest items need not precede
    // the spine entries that name them.
    std::vector<std::string> spine;
    bool inManifest = false;
    const bool ok = ParseXml(opf, [&](std::string_view name, const XML_Char** attrs) {
        if (name == "manifest") {
            inManifest = true;
        } else if (name == "spine") {
            // No end-element handler is set, so the start of the spine is what closes the
            // manifest.
            inManifest = false;
        } else if (name == "item" && inManifest && manifest.size() < kMaxItems) {
            // emplace keeps the first item when an id is repeated.
            manifest.emplace(std::string(Attribute(attrs, "id")),
                             Item{std::string(Attribute(attrs, "href")),
                                  std::string(Attribute(attrs, "media-type"))});
        } else if (name == "itemref" && spine.size() < kMaxItems) {
            spine.emplace_back(Attribute(attrs, "idref"));
        }
    });
    std::vector<std::string> hrefs;
    if (!ok) {
        return hrefs;
    }
    for (const std::string& idref : spine) {
        const auto it = manifest.find(idref);
        if (it != manifest.end() && !it->second.href.empty() &&
            IsContentType(it->second.type, it->second.href)) {
            hrefs.push_back(it->second.href);
        }
    }
    return hrefs;
}

std::vector<ZipMember> PlanEpub(const std::vector<std::string>& names, const ReadMember& read) {
    std::vector<ZipMember> plan;
    std::size_t container = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view n = names[i];
        // The name must be the whole path or follow a slash, so "xMETA-INF/container.xml" is
        // refused. Of several, the shortest wins, and the earlier one on a tie.
        if (EndsWith(n, kContainer) &&
            (n.size() == kContainer.size() || n[n.size() - kContainer.size() - 1] == '/') &&
            (container == names.size() || n.size() < names[container].size())) {
            container = i;
        }
    }
    if (container == names.size()) {
        return plan;
    }
    // The keys are views into names, and the first of two equal names keeps its index.
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < names.size(); ++i) {
        index.emplace(names[i], i);
    }
    const std::optional<std::string> containerXml = read(container);
    if (!containerXml) {
        return plan;
    }
    // Whatever precedes "META-INF/" is the book's root: "book/META-INF/container.xml" gives
    // "book/", so a book zipped inside a folder still resolves.
    const std::string_view top =
        std::string_view(names[container]).substr(0, names[container].size() - kContainer.size());
    for (const std::string& rootfile : ContainerRootfiles(*containerXml)) {
        const std::string opfPath = ResolveHref(top, rootfile);
        const auto opf = index.find(opfPath);
        if (opfPath.empty() || opf == index.end()) {
            continue;
        }
        const std::optional<std::string> opfXml = read(opf->second);
        // An unreadable package only passes the turn to the next rootfile, whereas an unreadable
        // container ends the plan.
        if (!opfXml) {
            continue;
        }
        for (const std::string& href : PackageSpine(*opfXml)) {
            const auto chapter = index.find(ResolveHref(FolderOf(opfPath), href));
            if (chapter != index.end()) {
                // Spine order is kept, and a chapter listed twice is planned twice; references to
                // absent members are passed over.
                plan.push_back({chapter->second, XmlPart::Xhtml});
            }
        }
        if (!plan.empty()) {
            break; // the first package with chapters
        }
    }
    return plan;
}

} // namespace mildas::extract
