// The kind of a document from its leading bytes.

#include "search/extract/formats.h"

#include "search/extract/image_kind.h"
#include "search/extract/jp_text.h"

namespace mildas::extract {

namespace {

// Sorts a document by its first bytes, so that the caller can pick a parser for it. DetectKind
// compares fixed signatures first, then asks for a picture, a web page and last the Japanese text
// encodings; the first match wins. IsHtml steps over white space, comments and processing
// instructions until a tag decides. Nothing is kept between calls.
char Lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only s is folded, so lowerPrefix must already be in lower case or it can never match.
bool StartsNoCase(std::string_view s, std::string_view lowerPrefix) noexcept {
    if (s.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (Lower(s[i]) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Whether the first markup of head opens a web page.
bool IsHtml(std::string_view head) noexcept {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        head.remove_prefix(3);
    }
    constexpr std::size_t kLook = 4096; // how far the first markup may be
    head = head.substr(0, kLook);
    std::size_t i = 0;
    for (;;) {
        while (i < head.size() && IsSpace(head[i])) {
            ++i;
        }
        const std::string_view rest = head.substr(i);
        std::size_t end = std::string_view::npos;
        if (rest.substr(0, 4) == "<!--") {
            // The search starts after the opening four bytes, so the dashes of "<!-->" cannot also
            // close it.
            end = rest.find("-->", 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.substr(0, 2) == "<?") {
            end = rest.find("?>", 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else {
            for (const std::string_view tag : {"<!doctype", "<html", "<head", "<body"}) {
                // The byte after the name must be present, as it tells "<head>" from "<header>",
                // where 'e' makes the answer false.
                if (StartsNoCase(rest, tag) && rest.size() > tag.size()) {
                    const char after = rest[tag.size()];
                    if (tag == "<!doctype") {
                        std::size_t k = tag.size();
                        while (k < rest.size() && IsSpace(rest[k])) {
                            ++k;
                        }
                        // At least one white space is required: "<!DOCTYPE html" passes,
                        // "<!doctypehtml" does not.
                        return k > tag.size() && StartsNoCase(rest.substr(k), "html");
                    }
                    return IsSpace(after) || after == '>' || after == '/';
                }
            }
            return false;
        }
        // Markup not closed within kLook bytes decides against a page, so a leading comment of
        // 5000 bytes gives false.
        if (end == std::string_view::npos) {
            return false;
        }
        i += end;
    }
}

} // namespace

Kind DetectKind(std::string_view head) noexcept {
    // substr stops at the end of head, so a head shorter than the signature compares unequal.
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
    if (IsImageHead(head)) {
        return Kind::Image;
    }
    // Asked before the encoding tests, so a page written in EUC-JP is still Html.
    if (IsHtml(head)) {
        return Kind::Html;
    }
    // Plain text in an encoding the raw test cannot read: never a guess on
    // text that is well-formed UTF-8 or plausible code page 932.
    if (IsJis(head)) {
        return Kind::Jis;
    }
    if (!IsUtf8(head) && IsEucJp(head)) {
        return Kind::EucJp;
    }
    return Kind::None;
}

} // namespace mildas::extract
