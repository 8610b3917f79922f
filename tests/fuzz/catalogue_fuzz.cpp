// Loads a catalogue from arbitrary bytes and checks what must hold for any
// input: the limits, and that what was loaded saves and loads back unchanged.

#include "catalogue/catalogue_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mildas;

// Parses the input, checks the result against the limits, then serialises it and parses those
// bytes into a second catalogue to compare with the first. A broken rule ends in std::abort, which
// the fuzzer reports as a crash together with the input. The two catalogues are compared by index,
// so their sizes are checked before their elements.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Catalogue catalogue;
    // The status is ignored here: the checks below must hold whatever it says, and even empty
    // input must leave at least one folder.
    ParseCatalogue(bytes, catalogue);

    if (catalogue.Folders.empty() || catalogue.Folders.size() > MaxFolders) {
        std::abort();
    }
    for (const Folder& f : catalogue.Folders) {
        if (f.Name.size() > MaxFolderNameBytes || f.Count() > MaxDocsPerFolder) {
            std::abort();
        }
        for (const Entry& e : f.Entries) {
            if (e.Line() != MakeDisplayLine(e.Doc)) {
                std::abort();
            }
        }
    }

    const std::string saved = SerializeCatalogue(catalogue, false);
    Catalogue again;
    if (ParseCatalogue(saved, again) != LoadStatus::Complete ||
        again.Folders.size() != catalogue.Folders.size()) {
        std::abort();
    }
    for (std::size_t f = 0; f < again.Folders.size(); ++f) {
        const Folder& a = catalogue.Folders[f];
        const Folder& b = again.Folders[f];
        if (a.Name != b.Name || a.Count() != b.Count()) {
            std::abort();
        }
        for (int i = 0; i < a.Count(); ++i) {
            if (std::memcmp(&a.Entries[i].Doc, &b.Entries[i].Doc, sizeof(TDocInfo)) != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
