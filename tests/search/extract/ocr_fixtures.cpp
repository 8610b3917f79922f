/*
 * Turns known UTF-8 text into page pictures, and those into the bytes of image files or a PDF. The
 * text goes through pango-view to a temporary PNG, comes back as 8-bit grey and is pasted on a
 * white A4 page or given a white border; the picture may then be rotated or given paper shading
 * and grain before it is encoded. The depth of 8 bits matters throughout, because pasting,
 * graining and PDF writing work on one byte per pixel. New pictures are held by PixPtr, and a null
 * result from Leptonica becomes a std::runtime_error.
 */
#include "ocr_fixtures.h"

#include "platform/process.h"
#include "support/TempDir.h"

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace mildas::extract::test {

// pixDestroy wants the address of the pointer so that it can null it; here that is the local copy.
// It gives up one reference, and the pixels go with the last one.
void PixFree::operator()(Pix* p) const {
    pixDestroy(&p);
}

namespace {

constexpr double kA4WidthPoints = 595.28;
constexpr double kA4HeightPoints = 841.89;
constexpr double kMarginPoints = 56.69; // 20 mm
constexpr double kColumnGapPoints = 18;
constexpr char kFont[] = "IPAGothic 10.5";

// A point is 1/72 inch, so at 300 dpi the A4 width of 595.28 points gives 2480 pixels and the
// margin of 56.69 gives 236.
int Pixels(double points, double dpi) {
    return static_cast<int>(std::lround(points * dpi / 72.0));
}

// Takes ownership of a fresh Leptonica result, or throws naming the step, so that callers can
// dereference the PixPtr without a test.
PixPtr Checked(Pix* pix, const char* what) {
    if (pix == nullptr) {
        throw std::runtime_error(std::string("leptonica: ") + what);
    }
    return PixPtr(pix);
}

// The text set by pango-view, lines wrapped at any character to widthPoints
// (for vertical writing, the length of a column), as 8-bit grey.
PixPtr Set(const std::string& utf8, double dpi, double widthPoints, bool vertical) {
    // Holds both the input and the output file, so it has to live until pixRead below has loaded
    // the PNG into memory.
    const mildas::test::TempDir dir;
    const std::string in = dir.file("text.txt");
    const std::string out = dir.file("text.png");
    mildas::test::WriteBytes(in, utf8);
    process::RunRequest request;
    // The numbers are rounded to whole ones: the text width of 481.90 points is passed as 482, a
    // column of 231.95 as 232.
    request.argv = {"/usr/bin/pango-view",
                    "--no-display",
                    "--font=" + std::string(kFont),
                    "--dpi=" + std::to_string(std::lround(dpi)),
                    "--width=" + std::to_string(std::lround(widthPoints)),
                    "--wrap=char",
                    "--margin=4",
                    "--output=" + out};
    if (vertical) {
        // Glyphs upright in lines that run downwards, the first line rightmost.
        // Columns are set wider apart than lines across, as vertical text is.
        request.argv.insert(request.argv.end(), {"--gravity=east", "--gravity-hint=strong",
                                                 "--rotate=-90", "--line-spacing=1.6"});
    }
    request.argv.push_back(in);
    request.stderrFd = 2;
    request.wallMilliseconds = 30000;
    if (process::Run(request) != process::RunResult::Exited(0)) {
        throw std::runtime_error("pango-view failed");
    }
    PixPtr rgb = Checked(pixRead(out.c_str()), "read pango-view output");
    // Brings whatever depth the PNG has to 8 bits, which Paste needs: a raster operation works
    // between pictures of equal depth.
    return Checked(pixConvertTo8(rgb.get(), 0), "to grey");
}

PixPtr WhitePage(double dpi) {
    PixPtr page =
        Checked(pixCreate(Pixels(kA4WidthPoints, dpi), Pixels(kA4HeightPoints, dpi), 8), "page");
    // pixCreate gives zeroed pixels, which are black at this depth; setting all bits makes them
    // 255, white.
    pixSetAll(page.get());
    pixSetResolution(page.get(), static_cast<int>(dpi), static_cast<int>(dpi));
    return page;
}

// Copies block over the page with its top left corner at (x, y). What reaches past the right or
// bottom edge of the page is cut off, so text too long for the page loses its end without an
// error.
void Paste(Pix& page, const Pix& block, int x, int y) {
    const int w = std::min<int>(pixGetWidth(&block), pixGetWidth(&page) - x);
    const int h = std::min<int>(pixGetHeight(&block), pixGetHeight(&page) - y);
    pixRasterop(&page, x, y, w, h, PIX_SRC, const_cast<Pix*>(&block), 0, 0);
}

// Splits the lines of text in two halves of about the same length.
std::pair<std::string, std::string> Halves(const std::string& text) {
    // The search for a line end starts at the middle byte, so the first half is the longer one:
    // "ab\ncd\nef\n" has 9 bytes, the search starts at 4, finds 5 and gives "ab\ncd\n" and "ef\n".
    // A start inside a UTF-8 character does no harm, as no byte of one equals a line feed.
    std::size_t cut = text.size() / 2;
    cut = text.find('\n', cut);
    if (cut == std::string::npos) {
        return {text, {}};
    }
    return {text.substr(0, cut + 1), text.substr(cut + 1)};
}

} // namespace

PixPtr A4Page(const std::string& utf8, double dpi, Layout layout) {
    PixPtr page = WhitePage(dpi);
    const int margin = Pixels(kMarginPoints, dpi);
    const double textWidth = kA4WidthPoints - 2 * kMarginPoints;
    const double textHeight = kA4HeightPoints - 2 * kMarginPoints;
    switch (layout) {
    case Layout::Across:
        Paste(*page, *Set(utf8, dpi, textWidth, false), margin, margin);
        break;
    case Layout::TwoColumns: {
        const auto [left, right] = Halves(utf8);
        // (481.90 - 18) / 2 gives columns of 231.95 points; at 300 dpi the right one starts at
        // pixel 236 + 1041 = 1277.
        const double column = (textWidth - kColumnGapPoints) / 2;
        Paste(*page, *Set(left, dpi, column, false), margin, margin);
        Paste(*page, *Set(right, dpi, column, false),
              margin + Pixels(column + kColumnGapPoints, dpi), margin);
        break;
    }
    case Layout::Vertical: {
        const PixPtr block = Set(utf8, dpi, textHeight, true);
        // The first column is the rightmost of the block, so the block is set against the right
        // margin, whatever its width.
        const int x = std::max(0, pixGetWidth(page.get()) - margin - pixGetWidth(block.get()));
        Paste(*page, *block, x, margin);
        break;
    }
    }
    return page;
}

PixPtr TextImage(const std::string& utf8, double dpi) {
    PixPtr text = Set(utf8, dpi, kA4WidthPoints - 2 * kMarginPoints, false);
    PixPtr framed = Checked(pixAddBorder(text.get(), Pixels(24, dpi), 0xFF), "border");
    // Records the scale at which the text was set, so that an image file made from the picture can
    // state it.
    pixSetResolution(framed.get(), static_cast<int>(dpi), static_cast<int>(dpi));
    return framed;
}

PixPtr Turned(const Pix& pix, double degrees) {
    Pix* src = const_cast<Pix*>(&pix);
    if (std::fmod(degrees, 90.0) == 0) {
        // Brings the quarter turns into 0 to 3 for negative angles and full circles too: -90 gives
        // -1, then 3; 450 gives 5, then 1.
        const int quads = (static_cast<int>(degrees / 90) % 4 + 4) % 4;
        return Checked(pixRotateOrth(src, quads), "rotate");
    }
    const auto radians = static_cast<l_float32>(degrees * M_PI / 180.0);
    // With 0 for width and height the picture keeps its size, so corners turned out of the frame
    // are lost.
    return Checked(pixRotate(src, radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0), "rotate");
}

PixPtr Photographed(const Pix& pix) {
    PixPtr out = Checked(pixCopy(nullptr, const_cast<Pix*>(&pix)), "copy");
    const int w = pixGetWidth(out.get());
    const int h = pixGetHeight(out.get());
    const l_int32 wpl = pixGetWpl(out.get());
    l_uint32* data = pixGetData(out.get());
    // The fixed seed gives the same grain on every run, which keeps the measured error rate
    // comparable.
    std::mt19937 random(24);
    std::normal_distribution<double> grain(0.0, 18.0);
    constexpr double kInk = 70;
    for (int y = 0; y < h; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < w; ++x) {
            // Paper from 230 at the top left to 180 at the bottom right.
            const double paper =
                230 - 50 * (static_cast<double>(x) / w + static_cast<double>(y) / h) / 2;
            const double v = GET_DATA_BYTE(line, x) / 255.0;
            // Scales between ink and the local paper: at the centre of the page paper is 205, so
            // black becomes 70, white 205 and a mid grey about 137, before the grain is added.
            const double grey = kInk + (paper - kInk) * v + grain(random);
            // Grain can push a value outside the range of a byte; without the clamp it would wrap
            // from near white to near black.
            SET_DATA_BYTE(line, x, static_cast<int>(std::clamp(grey, 0.0, 255.0)));
        }
    }
    PixPtr blurred = Checked(pixBlockconv(out.get(), 1, 1), "blur");
    pixCopyResolution(blurred.get(), const_cast<Pix*>(&pix));
    return blurred;
}

std::string Encode(const Pix& pix, int format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMem(&data, &size, const_cast<Pix*>(&pix), format) != 0 || data == nullptr) {
        throw std::runtime_error("leptonica: encode");
    }
    // The buffer belongs to Leptonica's allocator, so its bytes are copied out and it is released
    // with lept_free.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

std::string EncodeTiff(const std::vector<const Pix*>& pages) {
    Pixa* pixa = pixaCreate(static_cast<l_int32>(pages.size()));
    for (const Pix* p : pages) {
        // L_COPY gives the array its own pictures, so that pixaDestroy leaves those of the caller
        // alone.
        pixaAddPix(pixa, const_cast<Pix*>(p), L_COPY);
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    // The result is kept and tested after pixaDestroy, so that the throw does not leak the array.
    const l_ok failed = pixaWriteMemMultipageTiff(&data, &size, pixa);
    pixaDestroy(&pixa);
    if (failed != 0 || data == nullptr) {
        throw std::runtime_error("leptonica: multipage tiff");
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

// The pictures must be 8-bit grey. Each is stretched over a whole A4 page whatever its size in
// pixels.
std::string ImagePdf(const std::vector<const Pix*>& pages) {
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    // Numbers objects by the order of the calls and notes the offset where each starts. The calls
    // below must therefore keep the order that the references assume: page i is object 3 + 3i, its
    // contents 4 + 3i, its image 5 + 3i, so the second page is 6, 7 and 8.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::size_t n = pages.size();
    // 1 catalog, 2 page tree, then per page: page, contents, image.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < n; ++i) {
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    }
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    char box[96];
    std::snprintf(box, sizeof box, "%.2f 0 0 %.2f 0 0", kA4WidthPoints, kA4HeightPoints);
    for (std::size_t i = 0; i < n; ++i) {
        const Pix& pix = *pages[i];
        const int w = pixGetWidth(const_cast<Pix*>(&pix));
        const int h = pixGetHeight(const_cast<Pix*>(&pix));
        // Rows are copied one by one because Leptonica pads them to 32-bit words, and
        // GET_DATA_BYTE evens out the byte order within a word.
        std::string raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), '\0');
        for (int y = 0; y < h; ++y) {
            const l_uint32* line =
                pixGetData(const_cast<Pix*>(&pix)) +
                static_cast<std::ptrdiff_t>(y) * pixGetWpl(const_cast<Pix*>(&pix));
            for (int x = 0; x < w; ++x) {
                raw[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(x)] = static_cast<char>(GET_DATA_BYTE(line, x));
            }
        }
        uLongf packedSize = compressBound(raw.size());
        std::string packed(packedSize, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK) {
            throw std::runtime_error("zlib");
        }
        // compress2 has replaced the capacity in packedSize by the length used; the rest must go,
        // as /Length is taken from the string.
        packed.resize(packedSize);
        const std::string page = std::to_string(3 + 3 * i);
        const std::string contents = std::to_string(4 + 3 * i);
        const std::string image = std::to_string(5 + 3 * i);
        char media[64];
        std::snprintf(media, sizeof media, "[0 0 %.2f %.2f]", kA4WidthPoints, kA4HeightPoints);
        object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(media) +
               " /Resources << /XObject << /Im0 " + image + " 0 R >> >> /Contents " + contents +
               " 0 R >>");
        // An image fills the unit square, so the matrix scales it to the page size in points.
        const std::string draw = "q " + std::string(box) + " cm /Im0 Do Q";
        object("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
               "\nendstream");
        object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
               std::to_string(h) +
               " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
               std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream");
    }
    const std::size_t xref = pdf.size();
    // One entry more than there are objects, for the free entry 0: a PDF of one page has five
    // objects and a table of 6.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t off : offsets) {
        char entry[24];
        // An entry must be exactly 20 bytes, hence the space before the line feed; readers find
        // entry n by multiplying.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace mildas::extract::test
