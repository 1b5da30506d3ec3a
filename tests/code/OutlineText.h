/*
 * Turns name chains, import kinds and tokens into short strings for the outline helpers and tests
 * that compare against them.
 */
#pragma once
// Short texts of outline records and tokens, so tests compare them as plain strings.
#include "TovakCore/code/Outline.h"
#include "TovakCore/code/Tokenizer.h"

#include <string>
#include <vector>

namespace tovak::test {

inline std::string chainText(const std::vector<std::string>& chain) {
    std::string s;
    for (size_t i = 0; i < chain.size(); ++i) s += (i ? "." : "") + chain[i];
    return s;
}

inline std::string importedText(const FileOutline::Imported& i) {
    switch (i.kind) {
    case FileOutline::Imported::Kind::named: return "named:" + i.name;
    case FileOutline::Imported::Kind::default_: return "default";
    case FileOutline::Imported::Kind::namespace_: return "namespace";
    }
    // Reached only by a value outside the three kinds, as the switch has no default.
    return "";
}

inline std::string tokenText(const SourceToken& t) {
    const char* kinds[] = {"id", "str", "p", "num"};
    return std::string(kinds[static_cast<int>(t.kind)]) + ":" + t.text + "@" + std::to_string(t.line) + ":" +
           std::to_string(t.column) + (t.firstOnLine ? "^" : "");
}

} // namespace tovak::test
