// Fuzz target of the readers of the old Office streams, without the
// compound file around them, and of the EQ ruby field. Input: one byte
// choosing the reader (its value modulo 4: workbook, Word, PowerPoint, ruby
// field); for Word and PowerPoint four bytes (little-endian) giving the
// length of the first stream (WordDocument, PowerPoint Document), the rest
// being the second (the table stream, Current User); otherwise the bytes.

#include "extract_sink_check.h"
#include "search/extract/ole_text.h"
#include "search/extract/ruby_field.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 1) {
        return 0;
    }
    const int reader = data[0] % 4;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::CheckedSink out;
    if (reader == 0) {
        ExtractWorkbook(rest, out.sink());
    } else if (reader == 3) {
        RubyField ruby;
        ParseRubyField(rest, ruby);
    } else {
        if (rest.size() < 4) {
            return 0;
        }
        std::size_t first = 0;
        for (int k = 3; k >= 0; --k) {
            first = (first << 8) | static_cast<unsigned char>(rest[static_cast<std::size_t>(k)]);
        }
        rest.remove_prefix(4);
        first = std::min(first, rest.size());
        const std::string_view a = rest.substr(0, first), b = rest.substr(first);
        if (reader == 1) {
            ExtractWordDocument(a, b, b, out.sink());
        } else {
            ExtractPowerPoint(a, b, out.sink());
        }
    }
    out.Check();
    return 0;
}
