/*
 * Builds sample documents in memory and returns their bytes as strings: zipped office and e-book
 * packages, PDF, RTF, UTF-16 text, legacy encodings, compound files and BIFF records. The XML
 * formats assemble their parts as text, partly through Wrap, and pass name and content pairs to
 * MakeZip, where the order of the pairs matters. The PDF and binary builders break text into
 * UTF-16 units with Utf16 and work out offsets or sector numbers while the bytes are laid down, so
 * their write order must match the numbers recorded. SetLine and SetColumn produce glyph lists
 * that MakePdfGlyphs turns into pages. The functions keep no state between calls.
 */
#include "fixtures.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <iconv.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <zip.h>

namespace mildas::extract::test {

namespace {

// Decodes by lead byte: its range gives the sequence length n and the payload bits, and each
// following byte adds six more. For example E9 A1 8C gives 9, then 0x261, then U+984C. Input is
// not validated; a stray continuation byte simply becomes one unit of its own value.
std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0) {
            c = b & 0x07;
            n = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            n = 2;
        }
        // The size check stops a sequence cut short at the end of the string from reading past it;
        // the bits gathered so far are still emitted.
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += n;
        // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        // Callers that count or place units therefore see two for such a character.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Items go in as they are, with no XML escaping, so a caller can pass inline markup but must
// escape a literal ampersand or less-than sign itself. An empty list leaves just the opening and
// closing parts.
std::string Wrap(const std::string& open, const std::vector<std::string>& items,
                 const std::string& before, const std::string& after, const std::string& close) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + open;
    for (const std::string& item : items) {
        s += before + item + after;
    }
    return s + close;
}

} // namespace

// The first member is stored uncompressed and is never encrypted, even with a password; later ones
// are deflated and, if a password is given, encrypted with AES-256. Callers rely on this by
// putting the mimetype member first, since ODF and EPUB want it readable at the start of the
// archive.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& members,
                    const char* password) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close releases the archive's reference to the source. The extra reference taken here
    // keeps the buffer alive so that the finished bytes can be read back afterwards, and
    // zip_source_free drops it at the end.
    zip_source_keep(buffer);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (z == nullptr) {
        throw std::runtime_error("zip_open_from_source");
    }
    bool first = true;
    for (const auto& [name, data] : members) {
        // The final 0 tells libzip not to take ownership, and the data is not copied. It is read
        // only during zip_close, so the strings in members must stay alive and unchanged until
        // then; binding by reference, not to a loop copy, ensures that.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                                 first ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (password != nullptr && !first) {
            zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password);
        }
        first = false;
    }
    // Compression, encryption and writing happen here, so errors in the member data surface at
    // this call and the buffer has no usable archive before it.
    if (zip_close(z) != 0) {
        throw std::runtime_error("zip_close");
    }
    zip_source_open(buffer);
    // Seeking to the end and asking for the position gives the archive size for the allocation;
    // the second seek rewinds so that the read starts at byte 0.
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

std::string MakeOdt(const std::vector<std::string>& paragraphs) {
    return MakeZip(
        {{"mimetype", "application/vnd.oasis.opendocument.text"},
         {"content.xml", Wrap("<office:document-content "
                              "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                              "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                              "<office:body><office:text>",
                              paragraphs, "<text:p>", "</text:p>",
                              "</office:text></office:body></office:document-content>")},
         {"META-INF/manifest.xml", "<manifest/>"}});
}

std::string MakeDocx(const std::vector<std::string>& paragraphs) {
    return MakeZip(
        {{"[Content_Types].xml", "<Types/>"},
         {"word/document.xml",
          Wrap("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
               "main\"><w:body>",
               paragraphs, "<w:p><w:r><w:t>", "</w:t></w:r></w:p>", "</w:body></w:document>")}});
}

// Each cell holds an index into the shared string table, so cell i must match the i-th si element,
// which Wrap writes in the same order. Three cells give the values 0, 1 and 2.
std::string MakeXlsx(const std::vector<std::string>& cells) {
    std::string sheet = "<worksheet><sheetData><row r=\"1\">";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        sheet += "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
    }
    // Without t="s" this value is a literal number, not a string index, so the row mixes both
    // kinds of cell.
    sheet += "<c><v>31415</v></c></row></sheetData></worksheet>";
    return MakeZip({{"[Content_Types].xml", "<Types/>"},
                    {"xl/sharedStrings.xml",
                     Wrap("<sst>", cells, "<si><t>", "</t><rPh><t>ヨミ</t></rPh></si>", "</sst>")},
                    {"xl/worksheets/sheet1.xml", sheet}});
}

// Slide files are numbered from 1 while the vector counts from 0, so slides[0] lands in
// slide1.xml.
std::string MakePptx(const std::vector<std::string>& slides) {
    std::vector<std::pair<std::string, std::string>> members{{"[Content_Types].xml", "<Types/>"}};
    for (std::size_t i = 0; i < slides.size(); ++i) {
        members.emplace_back("ppt/slides/slide" + std::to_string(i + 1) + ".xml",
                             "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:p><a:r><a:t>" + slides[i] +
                                 "</a:t></a:r></a:p></p:sld>");
    }
    return MakeZip(members);
}

std::string MakeEpub(const std::vector<std::string>& paragraphs) {
    return MakeZip(
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", "<container/>"},
         {"OEBPS/ch1.xhtml", Wrap("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>題名"
                                  "</title><style>p{}</style></head><body>",
                                  paragraphs, "<p>", "</p>", "</body></html>")}});
}

// Sets each string as one line on a single page, writing every UTF-16 unit as a four-digit hex
// code. Identity-H makes the code the CID, and the ToUnicode map returns the same value as text.
// There is no page break: with enough lines y runs below the page.
std::string MakePdf(const std::vector<std::vector<std::string>>& paragraphs) {
    std::set<unsigned> highs;
    std::string content = "BT /F1 12 Tf\n";
    double y = 800;
    for (const auto& lines : paragraphs) {
        for (const std::string& line : lines) {
            char pos[64];
            // Tm sets an absolute position, so lines don't depend on one another. Lines are 14
            // apart with 24 more after a paragraph: a first paragraph of two lines sits at 800 and
            // 786, and the next begins at 748.
            std::snprintf(pos, sizeof pos, "1 0 0 1 50 %.0f Tm <", y);
            content += pos;
            for (const char16_t u : Utf16(line)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(u));
                content += hex;
                // Collects the distinct high bytes used, because each ToUnicode range below covers
                // the 256 codes that share one. U+984C adds 0x98 and so the range 9800 to 98FF,
                // mapped onto itself.
                highs.insert(static_cast<unsigned>(u) >> 8);
            }
            content += "> Tj\n";
            y -= 14;
        }
        y -= 24;
    }
    content += "ET\n";
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CMapName /Test-UCS def /CMapType 2 def\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    cmap += std::to_string(highs.size()) + " beginbfrange\n";
    for (const unsigned h : highs) {
        char r[64];
        std::snprintf(r, sizeof r, "<%02X00> <%02XFF> <%02X00>\n", h, h, h);
        cmap += r;
    }
    cmap += "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end\n";

    // Position in this list fixes the object number: index 0 is written as object 1. The
    // references such as 5 0 R are typed by hand, so inserting or reordering an entry means
    // renumbering them.
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /TestMincho /Encoding /Identity-H "
        "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestMincho /CIDSystemInfo << /Registry "
        "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 1000 /W [32 126 "
        "500] >>",
        "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream",
        "<< /Type /FontDescriptor /FontName /TestMincho /Flags 4 /FontBBox [0 -200 1000 800] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"};
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, because the cross-reference table
        // must point at the first byte of its "n 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t off : offsets) {
        char line[32];
        // A cross-reference entry has to be exactly 20 bytes, which is why a space stands before
        // the newline; readers find entry n by multiplication.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Uses both ways RTF has of writing non-ASCII text: the first paragraph as escaped code page
// bytes, the rest as Unicode escapes. The text is all hex or numbers, so braces and backslashes in
// it need no escaping.
std::string MakeRtf(const std::vector<std::string>& paragraphs) {
    std::string s = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fcharset128 "
                    "\\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}{\\*\\generator 見積;}\\f0\\fs21 ";
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i == 0) {
            for (const char c : text::FromUtf8(paragraphs[i]).bytes) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(c));
                s += hex;
            }
        } else {
            for (const char16_t u : Utf16(paragraphs[i])) {
                s += "\\u" + std::to_string(static_cast<std::int16_t>(u)) + "?";
            }
        }
        s += "\\par\n";
    }
    return s + "}";
}

// The byte order mark is the first unit and passes through the same byte split as the text, so it
// comes out as FF FE or FE FF to match bigEndian. Line breaks go between lines only; an empty list
// gives the mark alone.
std::string MakeUtf16(const std::vector<std::string>& lines, bool bigEndian) {
    std::u16string units = u"\uFEFF";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        units += Utf16(lines[i]);
        if (i + 1 < lines.size()) {
            units += u"\r\n";
        }
    }
    std::string out;
    for (const char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Carries the compound file signature but no directory or sector table: the rest of the 512-byte
// header is zero and the text follows as raw UTF-16LE. It suits code that scans for text, not a
// reader that walks the streams; MakeCompound builds that structure.
std::string MakeOle(const std::vector<std::string>& lines) {
    std::string out("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(504, '\0');
    for (const std::string& line : lines) {
        // The explicit lengths here and below are needed because the literals contain zero bytes,
        // at which the plain constructor would stop.
        out += std::string("\x01\x00\x07\x00", 4); // binary filler between pieces
        for (const char16_t u : Utf16(line)) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
        out += std::string("\x0D\x00", 2); // paragraph mark
    }
    // Pads to a 512-byte boundary. One line "ab" gives 512 + 4 + 4 + 2 = 522 bytes, so 502 zeros
    // follow; a size already on the boundary gains a whole extra block.
    out.append(512 - out.size() % 512, '\0');
    return out;
}

// ---- Web pages, EPUB packages, PDF layouts and legacy encodings ----

std::string Encode(const std::string& utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv_open ") + charset);
    }
    // iconv takes a non-const pointer and moves it along, so it works on a copy.
    std::string in = utf8;
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    std::size_t left = in.size();
    char* dst = out.data();
    std::size_t room = out.size();
    const std::size_t r = iconv(cd, &src, &left, &dst, &room);
    // Stateful charsets need a closing escape sequence, written only when iconv is called without
    // input. It must come before iconv_close and before room is used to trim the output.
    iconv(cd, nullptr, nullptr, &dst, &room); // the shift back of ISO-2022-JP
    iconv_close(cd);
    // Other results count characters converted irreversibly and are accepted; only -1, for input
    // that cannot be converted or a full output buffer, throws.
    if (r == static_cast<std::size_t>(-1)) {
        throw std::runtime_error(std::string("cannot encode in ") + charset);
    }
    out.resize(out.size() - room);
    return out;
}

// Writes a package in which reading order comes from the spine alone. The folder prefix goes on
// every member name but not on the full-path in container.xml, so that path is relative to the
// folder. Without the mimetype member, container.xml comes first and is the one stored
// uncompressed.
std::string MakeEpubPackage(const std::vector<std::string>& chapters, const std::string& folder,
                            bool withMimetype) {
    std::vector<std::pair<std::string, std::string>> members;
    if (withMimetype) {
        members.emplace_back(folder + "mimetype", "application/epub+zip");
    }
    members.emplace_back(folder + "META-INF/container.xml",
                         "<?xml version=\"1.0\"?><container version=\"1.0\" "
                         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                         "<rootfile full-path=\"OPS/book.opf\" "
                         "media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
    std::string manifest, spine;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::string id = "c" + std::to_string(i);
        // A name with a space, written percent-encoded in the package.
        manifest += "<item id=\"" + id + "\" href=\"text/ch%20" + std::to_string(i) +
                    ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
    }
    members.emplace_back(folder + "OPS/book.opf",
                         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                         "version=\"3.0\"><metadata/><manifest>" +
                             manifest +
                             "<item id=\"css\" href=\"s.css\" media-type=\"text/css\"/>"
                             "</manifest><spine>" +
                             spine + "</spine></package>");
    // Chapters enter the archive last to first, the reverse of the spine, so a reader that follows
    // archive order gets them wrong. Counting k down to 1 and using k - 1 avoids an unsigned index
    // passing below zero.
    for (std::size_t k = chapters.size(); k > 0; --k) {
        members.emplace_back(folder + "OPS/text/ch " + std::to_string(k - 1) + ".xhtml",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html "
                             "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>題名</title>"
                             "</head><body><p>" +
                                 chapters[k - 1] + "</p></body></html>");
    }
    members.emplace_back(folder + "OPS/s.css", "p{}");
    return MakeZip(members);
}

// Advances by half the size for units below 0x80 and by the full size otherwise, in line with the
// 500 and 1000 widths MakePdfGlyphs declares for printable ASCII and the rest. At size 10 without
// spacing, an ASCII letter moves x by 5 and a kanji by 10. Here y is measured down from the top of
// the page.
std::vector<PdfGlyph> SetLine(const std::string& utf8, double x, double y, double size,
                              double spacing) {
    std::vector<PdfGlyph> out;
    for (const char16_t u : Utf16(utf8)) {
        out.push_back({u, x, y, size, false});
        x += (u < 0x80 ? size / 2 : size) + spacing;
    }
    return out;
}

std::vector<PdfGlyph> SetColumn(const std::string& utf8, double x, double y, double size,
                                bool verticalFont, double spacing) {
    std::vector<PdfGlyph> out;
    for (const char16_t u : Utf16(utf8)) {
        // The vertical font's origin is the top centre of the glyph; the
        // horizontal font's is on the baseline at the left.
        out.push_back(verticalFont ? PdfGlyph{u, x + size / 2, y, size, true}
                                   : PdfGlyph{u, x, y + 0.88 * size, size, false});
        y += size + spacing;
    }
    return out;
}

// Places every glyph separately with its own font, size and matrix, so the content stream keeps
// the order of the vector however the glyphs lie on the page. Input y grows downward and is
// flipped against the page height: y 50 becomes 792.
std::string MakePdfGlyphs(const std::vector<std::vector<PdfGlyph>>& pages) {
    constexpr double kHeight = 842;
    std::set<unsigned> highs;
    std::vector<std::string> contents;
    for (const auto& glyphs : pages) {
        std::string c = "BT\n";
        for (const PdfGlyph& g : glyphs) {
            char op[128];
            std::snprintf(op, sizeof op, "/%s %.2f Tf 1 0 0 1 %.2f %.2f Tm <%04X> Tj\n",
                          g.vertical ? "F2" : "F1", g.size, g.x, kHeight - g.y,
                          static_cast<unsigned>(g.code));
            c += op;
            highs.insert(static_cast<unsigned>(g.code) >> 8);
        }
        contents.push_back(c + "ET\n");
    }
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CMapName /Test-UCS def /CMapType 2 def\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    cmap += std::to_string(std::max<std::size_t>(highs.size(), 1)) + " beginbfrange\n";
    // With no glyphs at all, one range for high byte 0 is still written, and the count above is
    // raised to 1 to agree with it.
    for (const unsigned h : highs.empty() ? std::set<unsigned>{0} : highs) {
        char r[64];
        std::snprintf(r, sizeof r, "<%02X00> <%02XFF> <%02X00>\n", h, h, h);
        cmap += r;
    }
    cmap += "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end\n";

    // 1 catalog, 2 pages, 3 and 4 the fonts, 5 the CID font, 6 ToUnicode,
    // 7 the descriptor, then a page and its content for each page.
    const int first = 8;
    std::string kids;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Page p is object 8 + 2p and its content the one after, so the second page is 10 with
        // content 11. The loop that appends pages must keep pushing the two in that order,
        // directly after the seven fixed objects.
        kids += std::to_string(first + 2 * p) + " 0 R ";
    }
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /TestGothic /Encoding /Identity-H "
        "/DescendantFonts [5 0 R] /ToUnicode 6 0 R >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /TestGothic /Encoding /Identity-V "
        "/DescendantFonts [5 0 R] /ToUnicode 6 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestGothic /CIDSystemInfo << /Registry "
        "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 1000 /W [32 126 "
        "500] /DW2 [880 -1000] >>",
        "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream",
        "<< /Type /FontDescriptor /FontName /TestGothic /Flags 4 /FontBBox [0 -120 1000 880] "
        "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>"};
    for (std::size_t p = 0; p < pages.size(); ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << "
                          "/Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
                          std::to_string(first + 2 * p + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(contents[p].size()) + " >>\nstream\n" +
                          contents[p] + "endstream");
    }
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace mildas::extract::test

// ---- Office 97-2003: compound files and BIFF8 records ----------------------

namespace mildas::extract::test {

// Keeps the low 16 bits and drops the rest. The braces build a string of exactly two characters,
// so zero bytes survive.
std::string Le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

std::string Utf16Le(const std::string& utf8) {
    std::string out;
    for (const char16_t u : Utf16(utf8)) {
        out += Le16(u);
    }
    return out;
}

namespace {

// Special values in the sector table. The free marker is also what a directory entry stores for
// "no sibling" or "no child", and it is used for both below.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD;
constexpr std::size_t kSector = 512;

// Rounds up to whole sectors: 1 byte needs one, 512 one, 513 two, and 0 none.
std::size_t Sectors(std::size_t bytes) {
    return (bytes + kSector - 1) / kSector;
}

} // namespace

// Lays the file out as header, sector table, directory, then streams in argument order, each in
// consecutive sectors. Sector s starts at byte 512 * (s + 1), because the header takes the first
// 512. CompoundStart and CompoundFatEntry depend on this layout.
std::string MakeCompound(const std::vector<std::pair<std::string, std::string>>& streams) {
    std::vector<std::string> data;
    std::size_t streamSectors = 0;
    for (const auto& [name, bytes] : streams) {
        data.push_back(bytes);
        // Streams below the 4096-byte cutoff in the header would belong in a mini stream, which
        // this file doesn't have, so short ones are padded up to it. The directory records the
        // padded size: 10 bytes become 4096, while 6000 stay 6000.
        data.back().resize(std::max<std::size_t>(bytes.size(), 4096), '\0');
        streamSectors += Sectors(data.back().size());
    }
    const std::size_t dirSectors = Sectors((streams.size() + 1) * 128);
    std::size_t fatSectors = 1;
    // The table must also describe its own sectors, so it grows until its 128 entries per sector
    // cover everything. One small stream needs 1 + 1 + 8 = 10 entries and fits in one sector.
    while (fatSectors * (kSector / 4) < fatSectors + dirSectors + streamSectors) {
        ++fatSectors;
    }
    std::vector<std::uint32_t> fat(fatSectors * (kSector / 4), kFreeSect);
    std::uint32_t next = 0;
    // Reserves the next count sectors, links each to the following one and returns the first. From
    // sector 2 with count 8, entries 2 to 8 point onward and 9 ends the chain. The order of calls
    // decides the sector numbers, so it must equal the order in which the parts are written out.
    auto chain = [&](std::size_t count) {
        const std::uint32_t first = next;
        for (std::size_t k = 0; k < count; ++k, ++next) {
            fat[next] = k + 1 < count ? next + 1 : kEndOfChain;
        }
        return first;
    };
    for (std::size_t k = 0; k < fatSectors; ++k) {
        fat[next++] = kFatSect;
    }
    const std::uint32_t dirStart = chain(dirSectors);
    std::vector<std::uint32_t> starts;
    for (const std::string& d : data) {
        starts.push_back(chain(Sectors(d.size())));
    }

    // Builds one 128-byte directory entry. The name field is 64 bytes including the terminator,
    // which leaves 31 units for the name, and its length is given in bytes: "Root Entry" counts
    // 22.
    auto entry = [](const std::string& name, unsigned char type, std::uint32_t right,
                    std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        std::string e = Utf16Le(name) + std::string(2, '\0');
        e.resize(64, '\0');
        e += Le16(static_cast<unsigned>(2 * (Utf16(name).size() + 1)));
        e += static_cast<char>(type);
        e += '\x01'; // black
        e += Le32(kFreeSect) + Le32(right) + Le32(child);
        e.resize(116, '\0');
        return e + Le32(start) + Le32(size) + Le32(0);
    };
    std::string dir =
        entry("Root Entry", 5, kFreeSect, streams.empty() ? kFreeSect : 1, kEndOfChain, 0);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // Entry 0 is the root, so stream i is entry i + 1 and its right sibling i + 2. The streams
        // thus form a plain list hanging from the root's child, with no left links.
        const std::uint32_t right =
            i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFreeSect;
        dir += entry(streams[i].first, 2, right, kFreeSect, starts[i],
                     static_cast<std::uint32_t>(data[i].size()));
    }
    dir.resize(dirSectors * kSector, '\0');

    std::string head("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    head.append(16, '\0');
    // The 9 and 6 are powers of two: 512-byte sectors and 64-byte mini sectors.
    head += Le16(0x3E) + Le16(3) + Le16(0xFFFE) + Le16(9) + Le16(6);
    head.append(6, '\0');
    head += Le32(0) + Le32(static_cast<std::uint32_t>(fatSectors)) + Le32(dirStart) + Le32(0) +
            Le32(4096) + Le32(kEndOfChain) + Le32(0) + Le32(kEndOfChain) + Le32(0);
    // The table occupies sectors 0 upward, so slot k simply names sector k. These 109 slots end
    // the header at exactly 512 bytes and are the only list of table sectors, which limits the
    // file to 109 of them.
    for (std::size_t k = 0; k < 109; ++k) {
        head += Le32(k < fatSectors ? static_cast<std::uint32_t>(k) : kFreeSect);
    }
    std::string out = head;
    for (const std::uint32_t v : fat) {
        out += Le32(v);
    }
    out += dir;
    for (const std::string& d : data) {
        out += d;
        out.resize(kSector + Sectors(out.size() - kSector) * kSector, '\0');
    }
    return out;
}

// Returns the first sector of stream i, counted as in the argument of MakeCompound. Byte 48 of the
// header holds the directory's sector; with directory sector 1 and i = 0 the value is read at 1024
// + 128 + 116 = 1268. It works past four entries because the directory sectors are consecutive.
std::uint32_t CompoundStart(const std::string& file, std::size_t i) {
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) {
            v = (v << 8) | static_cast<unsigned char>(file[at + static_cast<std::size_t>(k)]);
        }
        return v;
    };
    const std::uint32_t dir = u32(48);
    return u32(kSector * (dir + 1) + 128 * (i + 1) + 116);
}

// Gives the byte offset of a sector's table entry, so a test can overwrite the link: sector 5 is
// at 512 + 20 = 532.
std::size_t CompoundFatEntry(std::uint32_t sector) {
    return kSector + 4 * static_cast<std::size_t>(sector); // the table's first sector is sector 0
}

// The length field counts the data without the four header bytes and has 16 bits, so data must
// stay below 65536 bytes.
std::string BiffRecord(std::uint16_t type, const std::string& data) {
    return Le16(type) + Le16(static_cast<unsigned>(data.size())) + data;
}

// The count is in UTF-16 units, not bytes, and the flag byte after it selects two bytes or one per
// unit. U+00E9 gives 01 00 01 E9 00 when wide and 01 00 00 E9 when not. The narrow form keeps only
// the low byte, so it fits text whose units are all below 0x100.
std::string BiffString(const std::string& utf8, bool wide) {
    const std::u16string units = Utf16(utf8);
    std::string s = Le16(static_cast<unsigned>(units.size())) + (wide ? '\x01' : '\0');
    for (const char16_t u : units) {
        s += wide ? Le16(u) : std::string(1, static_cast<char>(u));
    }
    return s;
}

} // namespace mildas::extract::test
