// Hostile ini texts through the parser. Whatever the input, writing the
// parsed ini and parsing that text again must give the same shape; since a
// write-back lists entries newest first (reversing them), two more rounds
// must give back the very same text: a written ini never changes meaning.
#include "data/file/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<IniFile> Parse(const std::string& text) {
    return std::unique_ptr<IniFile>(IniFile::OpenFromString(text.data(), text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto ini = Parse(text);
    const std::string written = ini->Text();
    auto again = Parse(written);
    if (again->Sections().size() != ini->Sections().size()) std::abort();
    const size_t n = ini->Sections().size();
    for (size_t i = 0; i < n; ++i)
        if (again->Sections()[n - 1 - i].keys.size() != ini->Sections()[i].keys.size()) std::abort();
    auto twice = Parse(again->Text());
    if (twice->Text() != written) std::abort();

    // Lookups and edits on whatever was parsed.
    for (const IniSection& section : ini->Sections()) {
        if (!ini->FindSection(section.name)) std::abort();
        for (const IniKey& key : section.keys)
            ini->FindKey(section.name, key.key);
    }
    ini->WriteString("s", "k", text.c_str());
    ini->DeleteKey("s", "k");
    if (!ini->Sections().empty()) ini->DeleteSection(ini->Sections().front().name.c_str());
    return 0;
}
