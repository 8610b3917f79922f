// Fuzz target of the XML text collection. Input: one byte choosing the part
// type (its value modulo the number of types) and whether the part is read
// with a context of linked parts (an odd quotient), one byte choosing the
// piece size, then the XML.

#include "extract_sink_check.h"
#include "search/extract/formats.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    if (size < 2) {
        return 0;
    }
    const auto part = static_cast<XmlPart>(data[0] % kXmlPartCount);
    const bool linked = (data[0] / kXmlPartCount) % 2 == 1;
    const std::size_t piece = 1 + data[1];
    const std::string_view xml(reinterpret_cast<const char*>(data) + 2, size - 2);
    fuzz::CheckedSink out;
    PartContext context;
    // The same bytes read as the links of the part, then as the part: what
    // one part leaves in the context is used by the next.
    if (linked) {
        const auto rels =
            MakeXmlParser(out.sink(), XmlPart::Relationships, &context, "x/_rels/p.xml.rels");
        fuzz::FeedInPieces(*rels, xml, piece);
    }
    const auto parser = MakeXmlParser(out.sink(), part, linked ? &context : nullptr, "x/p.xml");
    fuzz::FeedInPieces(*parser, xml, piece);
    context.WriteRest(out.sink());
    out.Check();
    return 0;
}
