#pragma once
// Character recognition (OCR) of page images in the helper, with Tesseract
// and its Japanese models: PDF pages rendered by poppler at 300 dpi, image
// files read by Leptonica (every page of a TIFF). Per page, the orientation
// is detected and a page on its side or upside down is turned upright; the
// layout tells horizontal from vertical writing (tategaki), which is read
// with the vertical model. The text is written as ocr_text.h describes.
// Recognition runs on one thread: documents go side by side in processes.

#include "search/extract/helper_protocol.h"
#include "search/extract/pdf_layout.h"
#include "search/extract/text_sink.h"

#include <cstddef>
#include <memory>

class PDFDoc;

namespace mildas::extract {

struct OcrSettings {
    unsigned pageSeconds = protocol::kDefaultOcrPageSeconds; // CPU time of one page's recognition
    unsigned maxPages = protocol::kDefaultOcrPages;          // pages recognised per document
};

// The resolution a PDF page is rendered at, lowered for pages so large that
// they would pass kMaxOcrPixels; larger images are made smaller to fit it.
inline constexpr double kOcrDpi = 300;
inline constexpr double kMaxOcrPixels = 36e6; // A2 at 300 dpi
// An image file is read when its pixels are no more than this many (decoded
// as 32-bit colour it takes four bytes each) and its file no larger.
inline constexpr double kMaxImagePixels = 48e6;
inline constexpr std::size_t kMaxImageFileBytes = 256u << 20;

class Ocr final {
  public:
    explicit Ocr(OcrSettings settings);
    ~Ocr();
    Ocr(const Ocr&) = delete;
    Ocr& operator=(const Ocr&) = delete;

    // Recognises the page (numbered from 1) and writes its text. False when
    // it wrote none: the page cap reached, the time limit passed, or no engine.
    bool RecognisePdfPage(PDFDoc& doc, int page, TextSink& sink);

    // Every page of the image file open at fd, each after its page mark.
    // False when it is no image that can be read.
    bool ImageFile(int fd, TextSink& sink);

    // False once the engine or its models failed to load.
    bool Available() const noexcept;
    // Pages recognised so far, and whether a page was left out for the cap.
    unsigned Pages() const noexcept;
    bool Capped() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a PDF page whose text layer (words, as pdf_text.h hands them over)
// holds textChars characters is to be recognised: a page with fewer than
// kOcrBelowChars characters that shows ink outside its words (a scan, or
// text drawn as shapes).
inline constexpr std::size_t kOcrBelowChars = 32;
bool PdfPageWantsOcr(PDFDoc& doc, int page, const PdfPage& words, std::size_t textChars);

} // namespace mildas::extract
