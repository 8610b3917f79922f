#pragma once
// Page images for the character recognition tests, made from known text:
// set in IPAGothic by pango-view (pango1.0-tools), composed, turned, spoilt
// and written as image files or as a PDF of page images with Leptonica.

#include <memory>
#include <string>
#include <vector>

struct Pix;

namespace mildas::extract::test {

struct PixFree {
    void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// An A4 page (8-bit grey, 20 mm margins) with the text set at 10.5 pt:
// paragraphs (lines of the text) across the page, in two columns, or in
// vertical writing (columns from right to left).
enum class Layout : unsigned char { Across, TwoColumns, Vertical };
PixPtr A4Page(const std::string& utf8, double dpi, Layout layout = Layout::Across);

// The text alone on a white margin, as a small picture.
PixPtr TextImage(const std::string& utf8, double dpi);

// The picture turned clockwise (by any angle; white brought in).
PixPtr Turned(const Pix& pix, double degrees);

// A photographed page: grey, unevenly lit paper, fainter ink, grain and blur.
PixPtr Photographed(const Pix& pix);

// The picture as a file of a Leptonica format (IFF_PNG, IFF_JFIF_JPEG, ...),
// and several as the pages of one TIFF.
std::string Encode(const Pix& pix, int format);
std::string EncodeTiff(const std::vector<const Pix*>& pages);

// A PDF whose A4 pages are the pictures (8-bit grey, Flate), no text layer.
std::string ImagePdf(const std::vector<const Pix*>& pages);

} // namespace mildas::extract::test
