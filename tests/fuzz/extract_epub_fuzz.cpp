// Fuzz target of the EPUB container and package: the input split at NUL
// bytes is a container, a package, then member names; the plan made from
// them must name only members.

#include "search/extract/epub_plan.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mildas::extract;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= bytes.size() && parts.size() < 66; ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            parts.emplace_back(bytes.substr(from, i - from));
            from = i + 1;
        }
    }
    while (parts.size() < 2) {
        parts.emplace_back();
    }
    const std::string container = parts[0], package = parts[1];
    ContainerRootfiles(container);
    PackageSpine(package);
    std::vector<std::string> names(parts.begin() + 2, parts.end());
    names.push_back("META-INF/container.xml");
    const auto read = [&](std::size_t index) -> std::optional<std::string> {
        if (index >= names.size()) {
            std::abort();
        }
        return index + 1 == names.size() ? container : package;
    };
    for (const ZipMember& m : PlanEpub(names, read)) {
        if (m.index >= names.size()) {
            std::abort();
        }
    }
    for (const std::string& name : names) {
        // Never above the top of the zip: no ".." segment, no leading '/'.
        const std::string path = ResolveHref("a/b/", name);
        const std::string resolved = "/" + path + "/";
        if (path.empty()) {
            continue; // it left the zip
        }
        if (resolved.find("/../") != std::string::npos ||
            resolved.find("/./") != std::string::npos || resolved.compare(0, 2, "//") == 0) {
            std::abort();
        }
    }
    return 0;
}
