// Fuzz target of the compound-file documents: the compound file's sectors,
// tables and directory, and the reading of its streams as a workbook, a Word
// document, a PowerPoint document or UTF-16LE runs. Input: one byte choosing
// the piece size, then the file.

#include "extract_sink_check.h"
#include "search/extract/formats.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 1) {
        return 0;
    }
    const std::size_t piece = 512 * (1 + data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::CheckedSink out;
    const auto parser = MakeOleParser(out.sink());
    fuzz::FeedInPieces(*parser, bytes, piece);
    out.Check();
    return 0;
}
