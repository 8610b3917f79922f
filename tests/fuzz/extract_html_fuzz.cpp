// Fuzz target of the web page parser. Input: one byte choosing the piece
// size, then the page.

#include "extract_sink_check.h"
#include "search/extract/html_text.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 1) {
        return 0;
    }
    // Pieces from one byte to past the charset buffer, so that both the held
    // head and the streamed rest are cut everywhere.
    const std::size_t piece = data[0] < 128 ? 1 + data[0] : 1 + (data[0] - 128) * 1024;
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::CheckedSink out;
    const auto parser = MakeHtmlParser(out.sink());
    fuzz::FeedInPieces(*parser, page, piece);
    out.Check();
    return 0;
}
