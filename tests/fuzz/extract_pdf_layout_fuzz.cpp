// Fuzz target of the PDF page layout: words of any geometry, rotation,
// drawing order and script, as poppler's text layer might hand them over.
// Input: 8 bytes a word (left, top, width, height, size, flags, order, the
// first of its characters), then its characters.

#include "extract_sink_check.h"
#include "search/extract/pdf_layout.h"

#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    // Characters of every kind the layout tells apart: kanji and kana, ASCII,
    // full-width forms, white space and controls, a surrogate.
    static constexpr char32_t kChars[] = {U'東', U'京', U'の', U'、', U'。', U'ア', U'Ａ', U'a',
                                          U'Z',  U'1',  U' ',  U'\t', U'\r', 0x1A,  0,     0xD800};
    PdfPage page;
    std::size_t i = 0;
    while (i + 8 <= size && page.words.size() < 4096) {
        const std::uint8_t* w = data + i;
        i += 8;
        PdfWord word;
        word.x0 = w[0] * 2.5;
        word.y0 = w[1] * 3.5;
        word.x1 = word.x0 + (w[2] & 0x7F) * 0.5 - (w[2] & 0x80 ? 20 : 0);
        word.y1 = word.y0 + (w[3] & 0x7F) * 0.5;
        word.size = w[4] / 8.0;
        word.rot = w[5] & 7; // 4..7 too: the layout must mask it
        word.spaceAfter = (w[5] & 8) != 0;
        if ((w[5] & 0x30) == 0x30) {
            word.x1 = (w[5] & 0x40) ? std::numeric_limits<double>::quiet_NaN()
                                    : std::numeric_limits<double>::infinity();
        }
        word.order = w[6] - 20;
        const std::size_t count = 1 + (w[5] >> 6);
        word.first = page.chars.size();
        word.count = (w[3] & 0x80) ? count + 1000 : count; // some past the end of chars
        page.chars.push_back(kChars[w[7] % std::size(kChars)]);
        for (std::size_t k = 1; k < count && i < size; ++k, ++i) {
            page.chars.push_back(kChars[data[i] % std::size(kChars)]);
        }
        page.words.push_back(word);
    }
    fuzz::CheckedSink out;
    WritePdfPage(page, out.sink());
    out.Check();
    return 0;
}
