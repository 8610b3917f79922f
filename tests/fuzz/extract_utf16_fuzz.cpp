// Fuzz target of the UTF-16 readers: text with a byte-order mark and the
// UTF-16LE runs of compound files. Input: one byte choosing the reader (bits
// 0-1) and piece size (the rest), then the bytes; also the kind detection.

#include "extract_sink_check.h"
#include "search/extract/formats.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 1) {
        return 0;
    }
    const std::size_t piece = 1 + (data[0] >> 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    DetectKind(bytes);
    fuzz::CheckedSink out;
    const int reader = data[0] & 3;
    const auto parser = reader == 0   ? MakeOleParser(out.sink())
                        : reader == 1 ? MakeUtf16Parser(out.sink(), true)
                                      : MakeUtf16Parser(out.sink(), false);
    fuzz::FeedInPieces(*parser, bytes, piece);
    out.Check();
    return 0;
}
