/*
 * Turns the records of an outline into names, identities and hashes, and works out which
 * definition or class a token lies in. The raw-word functions come in pairs: one turns a kind into
 * its word, the other turns exactly those words back and rejects other text. The two enclosing
 * lookups rest on the closed token ranges of the definitions, not on line numbers, so they can
 * tell apart definitions that share a line.
 */
#include "TovakCore/code/Outline.h"

#include "TovakCore/base/FileIO.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace tovak {

std::string CodeSymbol::qualifiedName() const { return container ? *container + "." + name : name; }

std::string CodeSymbol::id() const { return path + "#" + qualifiedName() + "@" + std::to_string(line); }

std::string CodeSymbol::fileName() const { return std::string(lastPathComponent(path)); }

std::string_view rawValue(CodeSymbol::Kind kind) {
    switch (kind) {
    case CodeSymbol::Kind::function: return "function";
    case CodeSymbol::Kind::method: return "method";
    case CodeSymbol::Kind::class_: return "class";
    case CodeSymbol::Kind::module: return "module";
    }
    return "function";
}

std::optional<CodeSymbol::Kind> codeSymbolKind(std::string_view raw) {
    if (raw == "function") return CodeSymbol::Kind::function;
    if (raw == "method") return CodeSymbol::Kind::method;
    if (raw == "class") return CodeSymbol::Kind::class_;
    if (raw == "module") return CodeSymbol::Kind::module;
    return std::nullopt;
}

// Mixes in every field that equality compares, so equal symbols hash alike; a new field must not
// enter the hash without entering the comparison too.
size_t CodeSymbolHash::operator()(const CodeSymbol& s) const noexcept {
    size_t h = std::hash<std::string>()(s.path);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(s.name));
    mix(s.container ? std::hash<std::string>()(*s.container) : 0x51ed27);
    mix(static_cast<size_t>(s.kind));
    mix(std::hash<int>()(s.line));
    mix(std::hash<int>()(s.endLine));
    return h;
}

std::string_view rawValue(FileOutline::UseKind kind) {
    switch (kind) {
    case FileOutline::UseKind::call: return "call";
    case FileOutline::UseKind::render: return "render";
    case FileOutline::UseKind::reference: return "reference";
    }
    return "reference";
}

std::optional<FileOutline::UseKind> useKind(std::string_view raw) {
    if (raw == "call") return FileOutline::UseKind::call;
    if (raw == "render") return FileOutline::UseKind::render;
    if (raw == "reference") return FileOutline::UseKind::reference;
    return std::nullopt;
}

// A given index must be valid for `definitions`. The class with the latest start that still
// contains the definition's first token wins: for classes at tokens 0–50 and 10–30, a method
// starting at 12 belongs to the second.
std::optional<size_t> FileOutline::enclosingClass(std::optional<size_t> index) const {
    if (!index) return std::nullopt;
    const Definition& d = definitions[*index];
    if (d.symbol.kind == CodeSymbol::Kind::class_) return index;
    int s = d.body.lower;
    std::optional<size_t> best;
    for (size_t k = 0; k < definitions.size(); ++k) {
        const Definition& c = definitions[k];
        if (c.symbol.kind != CodeSymbol::Kind::class_ || !c.body.contains(s)) continue;
        if (!best || c.body.lower >= definitions[*best].body.lower) best = k;
    }
    return best;
}

std::vector<std::optional<size_t>> FileOutline::enclosingDefinitions() const {
    std::vector<size_t> defs(definitions.size());
    std::iota(defs.begin(), defs.end(), size_t{0});
    std::stable_sort(defs.begin(), defs.end(),
                     [&](size_t a, size_t b) { return definitions[a].body.lower < definitions[b].body.lower; });
    // Uses may arrive out of token order (Python decorators are recorded before the other uses),
    // so an index list is sorted and `uses` stays untouched.
    std::vector<size_t> order(uses.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return uses[a].token < uses[b].token; });

    std::vector<std::optional<size_t>> result(uses.size());
    std::vector<size_t> stack;
    size_t cursor = 0;
    // One sweep over both sorted lists: definitions that have begun are pushed, then ended ones
    // popped. With a class at 0–50 and its method at 10–30, token 20 gives the method and token 40
    // the class. Looking only at the stack's top relies on ranges being nested or disjoint.
    for (size_t u : order) {
        int t = uses[u].token;
        while (cursor < defs.size() && definitions[defs[cursor]].body.lower <= t) stack.push_back(defs[cursor++]);
        while (!stack.empty() && definitions[stack.back()].body.upper < t) stack.pop_back();
        if (!stack.empty()) result[u] = stack.back();
    }
    return result;
}

} // namespace tovak
