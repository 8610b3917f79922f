// Fuzz target of the Japanese encodings: the strict tests and kind detection
// on any bytes, the decoder (whose output must be well-formed UTF-8 however
// the input is cut) and the plain-text parser. Input: one byte choosing the
// encoding and the piece size, then the text.

#include "extract_sink_check.h"
#include "search/extract/formats.h"
#include "search/extract/jp_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 1) {
        return 0;
    }
    const auto encoding = static_cast<Encoding>(data[0] % 5);
    const std::size_t piece = 1 + data[0] / 5;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Kind kind = DetectKind(text);
    if ((kind == Kind::Jis && !IsJis(text)) || (kind == Kind::EucJp && IsUtf8(text))) {
        std::abort();
    }
    GuessEncoding(text);

    Decoder decoder(encoding);
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        decoder.Feed(text.substr(at, piece), out);
    }
    decoder.End(out);
    // A sequence cut at the end is not well-formed output either: the byte
    // after the output shows it.
    if (!IsUtf8(out + "x")) {
        std::abort();
    }

    if (encoding == Encoding::EucJp || encoding == Encoding::Jis) {
        fuzz::CheckedSink sink;
        const auto parser = MakeJpTextParser(sink.sink(), encoding);
        fuzz::FeedInPieces(*parser, text, piece);
        sink.Check();
    }
    return 0;
}
