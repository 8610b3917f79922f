#include "search/extract/helper/ocr.h"

#include "platform/fd_io.h"
#include "search/extract/helper/ocr_text.h"

#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <leptonica/allheaders.h>
#include <splash/SplashBitmap.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace mildas::extract {

namespace {

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// Orientation below this confidence is not trusted (Tesseract calls 15
// reasonably confident; an upright page of Japanese gives about 20).
constexpr float kMinOrientationConfidence = 5.0F;
// An image that says it is finer than this is scaled to kOcrDpi first: the
// models read 300 dpi text best, and faster.
constexpr int kScaleAboveDpi = 400;
// Recognised words this unsure are mostly specks and picture edges.
constexpr float kMinWordConfidence = 10.0F;

// The PDF page probe: rendered at kProbeDpi, a pixel darker than kInk
// outside every character box of the text layer is ink of something else;
// kInkShare of the page is enough (two short lines of 10.5 pt text are
// 0.2 %, a dusty empty scan less than 0.01 %).
constexpr double kProbeDpi = 72;
constexpr unsigned char kInk = 160;
constexpr double kInkShare = 0.0005;

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Tesseract asks this between words; past the page's CPU time it stops.
bool PastDeadline(void* deadline, int /*words*/) {
    return CpuSeconds() > *static_cast<const double*>(deadline);
}

// The page rendered in 8-bit grey on white as a Leptonica picture, the
// text layer's frame (media box) or the page as a viewer shows it (crop
// box); nothing for an empty page.
PixPtr Render(PDFDoc& doc, int page, double dpi, bool mediaBox) {
    SplashColor paper;
    std::fill(std::begin(paper), std::end(paper), static_cast<unsigned char>(255));
    SplashOutputDev dev(splashModeMono8, 4, false, paper);
    dev.setFontAntialias(true);
    dev.setVectorAntialias(true);
    dev.startDoc(&doc);
    doc.displayPage(&dev, page, dpi, dpi, 0, mediaBox, !mediaBox, false);
    const SplashBitmap* bitmap = dev.getBitmap();
    if (bitmap == nullptr || bitmap->getMode() != splashModeMono8 || bitmap->getWidth() <= 0 ||
        bitmap->getHeight() <= 0 || bitmap->getRowSize() < bitmap->getWidth()) {
        return nullptr;
    }
    const int w = bitmap->getWidth();
    const int h = bitmap->getHeight();
    PixPtr pix(pixCreate(w, h, 8));
    if (!pix) {
        return nullptr;
    }
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    const unsigned char* src = bitmap->getDataPtr();
    for (int y = 0; y < h; ++y) {
        std::memcpy(data + static_cast<std::ptrdiff_t>(y) * wpl,
                    src + static_cast<std::ptrdiff_t>(y) * bitmap->getRowSize(),
                    static_cast<std::size_t>(w));
    }
    // Leptonica keeps the bytes of a 32-bit word in the host's word order.
    pixEndianByteSwap(pix.get());
    const auto res = static_cast<l_int32>(std::lround(dpi));
    pixSetResolution(pix.get(), res, res);
    return pix;
}

} // namespace

bool PdfPageWantsOcr(PDFDoc& doc, int page, const PdfPage& text, std::size_t textChars) {
    if (textChars >= kOcrBelowChars) {
        return false;
    }
    // In the text layer's frame, so that its word boxes fall on their ink.
    const PixPtr pix = Render(doc, page, kProbeDpi, true);
    if (!pix) {
        return false;
    }
    const int w = pixGetWidth(pix.get());
    const int h = pixGetHeight(pix.get());
    // The characters' own ink is not counted: their words' boxes, widened by
    // half the font size, since poppler's box can miss a glyph's edges by that
    // much (a vertical font's column lies half an em off its box, a missing
    // font's stand-in reaches below it).
    // Boxes marked as corners of a difference table, summed once: any number
    // of words costs one pass over the page.
    const auto cols = static_cast<std::size_t>(w) + 1;
    std::vector<int> cover(cols * (static_cast<std::size_t>(h) + 1), 0);
    auto at = [&](int x, int y) -> int& {
        return cover[static_cast<std::size_t>(y) * cols + static_cast<std::size_t>(x)];
    };
    const double scale = kProbeDpi / 72.0;
    auto pixel = [&](double v) { return static_cast<int>(std::clamp(v * scale, -1.0e6, 1.0e6)); };
    for (const PdfWord& word : text.words) {
        if (!std::isfinite(word.x0) || !std::isfinite(word.x1) || !std::isfinite(word.y0) ||
            !std::isfinite(word.y1)) {
            continue;
        }
        const double margin = std::isfinite(word.size) ? std::clamp(word.size / 2, 0.0, 72.0) : 0.0;
        const int x0 = std::max(0, pixel(std::min(word.x0, word.x1) - margin) - 1);
        const int x1 = std::min(w, pixel(std::max(word.x0, word.x1) + margin) + 2);
        const int y0 = std::max(0, pixel(std::min(word.y0, word.y1) - margin) - 1);
        const int y1 = std::min(h, pixel(std::max(word.y0, word.y1) + margin) + 2);
        if (x0 >= x1 || y0 >= y1) {
            continue;
        }
        ++at(x0, y0);
        --at(x1, y0);
        --at(x0, y1);
        ++at(x1, y1);
    }
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            at(x, y) += (x > 0 ? at(x - 1, y) : 0) + (y > 0 ? at(x, y - 1) : 0) -
                        (x > 0 && y > 0 ? at(x - 1, y - 1) : 0);
        }
    }
    std::size_t ink = 0;
    const l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < w; ++x) {
            ink += GET_DATA_BYTE(row, x) < kInk && at(x, y) == 0;
        }
    }
    return static_cast<double>(ink) >= kInkShare * w * h;
}

struct Ocr::Impl {
    explicit Impl(OcrSettings s) : settings(s) {}

    OcrSettings settings;
    tesseract::TessBaseAPI horizontal, vertical, orientation;
    enum class Load : unsigned char { NotYet, Done, Failed };
    Load loaded = Load::NotYet;
    Load verticalLoaded = Load::NotYet;
    unsigned pages = 0;
    bool capped = false;

    static bool Init(tesseract::TessBaseAPI& api, const char* language,
                     tesseract::OcrEngineMode mode) {
        // Messages of the engine (resolution guesses and the like) are not ours to show.
        if (api.Init(nullptr, language, mode) != 0) {
            return false;
        }
        api.SetVariable("debug_file", "/dev/null");
        // Full layout analysis: columns, blocks and the direction of their lines.
        api.SetPageSegMode(tesseract::PSM_AUTO);
        return true;
    }

    bool Ready() {
        if (loaded == Load::NotYet) {
            setMsgSeverity(L_SEVERITY_NONE);
            const bool ok = Init(horizontal, "jpn", tesseract::OEM_LSTM_ONLY) &&
                            Init(orientation, "osd", tesseract::OEM_TESSERACT_ONLY);
            loaded = ok ? Load::Done : Load::Failed;
        }
        return loaded == Load::Done;
    }

    tesseract::TessBaseAPI* Vertical() {
        if (verticalLoaded == Load::NotYet) {
            verticalLoaded =
                Init(vertical, "jpn_vert", tesseract::OEM_LSTM_ONLY) ? Load::Done : Load::Failed;
        }
        return verticalLoaded == Load::Done ? &vertical : nullptr;
    }

    // The page turned upright when the orientation detection is sure.
    PixPtr Upright(PixPtr pix) {
        orientation.SetImage(pix.get());
        int degrees = 0;
        float confidence = 0;
        const char* script = nullptr;
        float scriptConfidence = 0;
        const bool found =
            orientation.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        orientation.Clear();
        if (!found || confidence < kMinOrientationConfidence || degrees % 360 == 0) {
            return pix;
        }
        // degrees is how far the image is turned clockwise: turn it back.
        PixPtr turned(pixRotateOrth(pix.get(), (4 - (degrees / 90) % 4) % 4));
        return turned ? std::move(turned) : std::move(pix);
    }

    // A page scanned a few degrees askew, straightened: the engine's own
    // line finding copes with less than a degree but misreads beyond.
    static PixPtr Straight(PixPtr pix) {
        l_float32 angle = 0;
        l_float32 confidence = 0;
        PixPtr straight(pixDeskewGeneral(pix.get(), 0, 0, 0, 0, 0, &angle, &confidence));
        return straight ? std::move(straight) : std::move(pix);
    }

    // Whether the layout of the page set in horizontal is mostly vertical
    // lines, weighed by their length.
    bool MostlyVertical() {
        const std::unique_ptr<tesseract::PageIterator> it(horizontal.AnalyseLayout());
        if (!it) {
            return false;
        }
        long long across = 0;
        long long down = 0;
        do {
            tesseract::Orientation o{};
            tesseract::WritingDirection direction{};
            tesseract::TextlineOrder order{};
            float deskew = 0;
            it->Orientation(&o, &direction, &order, &deskew);
            int l = 0, t = 0, r = 0, b = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) {
                continue;
            }
            if (direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM) {
                down += b - t;
            } else {
                across += r - l;
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
        return down > across;
    }

    // The recognised words by block and line. A line's box is that of its
    // words: the engine's line box may take in specks far beyond them.
    static void WriteResult(tesseract::TessBaseAPI& api, TextSink& sink) {
        const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it) {
            return;
        }
        OcrBlock block;
        bool newLine = true;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                WriteOcrBlock(block, sink);
                block = OcrBlock{};
                tesseract::Orientation o{};
                tesseract::WritingDirection direction{};
                tesseract::TextlineOrder order{};
                float deskew = 0;
                it->Orientation(&o, &direction, &order, &deskew);
                block.vertical = direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;
            }
            newLine = newLine || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
            const std::unique_ptr<const char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            OcrBox box;
            if (!word || it->Confidence(tesseract::RIL_WORD) < kMinWordConfidence ||
                !it->BoundingBox(tesseract::RIL_WORD, &box.left, &box.top, &box.right,
                                 &box.bottom)) {
                continue;
            }
            if (newLine) {
                block.lines.push_back(OcrLine{box, {}});
                newLine = false;
            }
            OcrBox& line = block.lines.back().box;
            line = {std::min(line.left, box.left), std::min(line.top, box.top),
                    std::max(line.right, box.right), std::max(line.bottom, box.bottom)};
            block.lines.back().words.emplace_back(word.get());
        } while (it->Next(tesseract::RIL_WORD));
        WriteOcrBlock(block, sink);
    }

    // Recognises one page image of any depth.
    bool Page(PixPtr pix, TextSink& sink) {
        if (pages >= settings.maxPages) {
            capped = true;
            return false;
        }
        if (!pix || !Ready()) {
            return false;
        }
        ++pages;
        const l_int32 dpi = pixGetXRes(pix.get());
        if (pixGetDepth(pix.get()) != 8 || pixGetColormap(pix.get()) != nullptr) {
            pix.reset(pixConvertTo8(pix.get(), 0));
        }
        // Finer than the models want, or more pixels than a large page has:
        // made smaller, which is faster and takes less memory.
        double scale = dpi > kScaleAboveDpi ? kOcrDpi / dpi : 1.0;
        if (pix) {
            const double pixels = static_cast<double>(pixGetWidth(pix.get())) *
                                  pixGetHeight(pix.get()) * scale * scale;
            if (pixels > kMaxOcrPixels) {
                scale *= std::sqrt(kMaxOcrPixels / pixels);
            }
        }
        if (pix && scale < 1.0) {
            const auto f = static_cast<l_float32>(scale);
            pix.reset(pixScale(pix.get(), f, f));
            if (pix && dpi > 0) {
                const auto scaled = static_cast<l_int32>(std::lround(dpi * scale));
                pixSetResolution(pix.get(), scaled, scaled);
            }
        }
        if (!pix) {
            return false;
        }
        pix = Straight(Upright(std::move(pix)));

        horizontal.SetImage(pix.get());
        tesseract::TessBaseAPI* api = &horizontal;
        if (MostlyVertical()) {
            if (tesseract::TessBaseAPI* v = Vertical()) {
                horizontal.Clear();
                api = v;
                api->SetImage(pix.get());
            }
        }
        double deadline = CpuSeconds() + settings.pageSeconds;
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = PastDeadline;
        monitor.cancel_this = &deadline;
        const bool done = api->Recognize(&monitor) == 0 && CpuSeconds() <= deadline;
        if (done) {
            WriteResult(*api, sink);
        }
        api->Clear();
        return done && !sink.Failed();
    }
};

Ocr::Ocr(OcrSettings settings) : impl_(std::make_unique<Impl>(settings)) {}

Ocr::~Ocr() = default;

bool Ocr::Available() const noexcept {
    return impl_->loaded != Impl::Load::Failed;
}

unsigned Ocr::Pages() const noexcept {
    return impl_->pages;
}

bool Ocr::Capped() const noexcept {
    return impl_->capped;
}

bool Ocr::RecognisePdfPage(PDFDoc& doc, int page, TextSink& sink) {
    if (impl_->pages >= impl_->settings.maxPages) {
        impl_->capped = true;
        return false;
    }
    const double points = std::max(doc.getPageCropWidth(page) * doc.getPageCropHeight(page), 1.0);
    const double dpi = std::min(kOcrDpi, std::sqrt(kMaxOcrPixels / points) * 72.0);
    PixPtr pix = Render(doc, page, dpi, false);
    return pix && impl_->Page(std::move(pix), sink);
}

bool Ocr::ImageFile(int fd, TextSink& sink) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes) {
        return false;
    }
    std::vector<l_uint8> data(static_cast<std::size_t>(st.st_size));
    if (files::PreadFull(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
        return false;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    l_int32 format = IFF_UNKNOWN, w = 0, h = 0, bps = 0, spp = 0, colormap = 0;
    if (pixReadHeaderMem(data.data(), data.size(), &format, &w, &h, &bps, &spp, &colormap) != 0 ||
        w <= 0 || h <= 0 || static_cast<double>(w) * h > kMaxImagePixels) {
        return false;
    }
    if (!L_FORMAT_IS_TIFF(format)) {
        PixPtr pix(pixReadMem(data.data(), data.size()));
        if (!pix) {
            return false;
        }
        sink.PageMark();
        impl_->Page(std::move(pix), sink);
        return !sink.Failed();
    }
    // Each page of a TIFF is read on its own; the first that cannot be read ends it.
    bool any = false;
    for (l_int32 n = 0;; ++n) {
        if (impl_->pages >= impl_->settings.maxPages) {
            impl_->capped = true;
            break;
        }
        PixPtr pix(pixReadMemTiff(data.data(), data.size(), n));
        if (!pix || static_cast<double>(pixGetWidth(pix.get())) * pixGetHeight(pix.get()) >
                        kMaxImagePixels) {
            break;
        }
        any = true;
        sink.PageMark();
        impl_->Page(std::move(pix), sink);
        if (sink.Failed()) {
            return false;
        }
    }
    return any;
}

} // namespace mildas::extract
