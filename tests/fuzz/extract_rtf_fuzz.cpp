// Fuzz target of the RTF reader. Input: one byte choosing the piece size,
// then the RTF.

#include "extract_sink_check.h"
#include "search/extract/formats.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 1) {
        return 0;
    }
    const std::size_t piece = 1 + data[0];
    const std::string_view rtf(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::CheckedSink out;
    const auto parser = MakeRtfParser(out.sink());
    fuzz::FeedInPieces(*parser, rtf, piece);
    out.Check();
    return 0;
}
