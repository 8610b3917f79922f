// Fuzz target of the XML text collection. Input: one byte choosing the part
// type, one byte choosing the piece size, then the XML.

#include "extract_sink_check.h"
#include "search/extract/formats.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 2) {
        return 0;
    }
    const auto part = static_cast<XmlPart>(data[0] % 6);
    const std::size_t piece = 1 + data[1];
    const std::string_view xml(reinterpret_cast<const char*>(data) + 2, size - 2);
    fuzz::CheckedSink out;
    const auto parser = MakeXmlParser(out.sink(), part);
    fuzz::FeedInPieces(*parser, xml, piece);
    out.Check();
    return 0;
}
