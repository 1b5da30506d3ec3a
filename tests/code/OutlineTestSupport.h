/*
 * Outlines a source text and turns each part of the result into a list of strings, one for each
 * record. A test calls outlined once and hands the FileOutline to the functions for the parts it
 * checks, comparing their results with a Lines value. Records keep the order in which the outline
 * stores them, so that order is part of what a test compares.
 */
#pragma once
// Compact texts of outline records, so a test states what it expects in one readable line each.
#include "TovakCore/code/SourceOutline.h"
#include "tests/code/OutlineText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovak::test {

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. On failure
// the test goes on with an empty outline instead of reading an empty optional.
inline FileOutline outlined(const std::string& path, const std::string& source) {
    auto o = outline(path, source);
    EXPECT_TRUE(o.has_value()) << path;
    return o ? *o : FileOutline{};
}

// "kind Container.name@line-endLine (params) : bases"
inline std::vector<std::string> definitions(const FileOutline& o) {
    std::vector<std::string> out;
    for (const auto& d : o.definitions) {
        std::string s = std::string(rawValue(d.symbol.kind)) + " " + d.symbol.qualifiedName() + "@" +
                        std::to_string(d.symbol.line) + "-" + std::to_string(d.symbol.endLine);
        // No parameter list adds nothing, while an empty one adds "()", so the two stay distinct.
        // The text leaves self out, hence the suffix.
        if (d.parameters) s += " " + d.parameters->text() + (d.parameters->takesSelf ? " self" : "");
        if (!d.bases.empty()) {
            s += " :";
            for (const auto& b : d.bases) s += " " + chainText(b);
        }
        out.push_back(s);
    }
    return out;
}

inline std::vector<std::string> imports(const FileOutline& o) {
    std::vector<std::string> out;
    // For example, local y, module m and the imported name x give "y <- m named:x".
    for (const auto& i : o.imports) out.push_back(i.local + " <- " + i.module + " " + importedText(i.imported));
    return out;
}

inline std::vector<std::string> exports(const FileOutline& o) {
    std::vector<std::string> out;
    for (const auto& e : o.exports)
        out.push_back(e.exported + " = " + e.local.value_or("-") + (e.from ? " from " + *e.from : "") + (e.star ? " *" : ""));
    return out;
}

inline std::vector<std::string> aliases(const FileOutline& o) {
    std::vector<std::string> out;
    for (const auto& a : o.aliases) out.push_back(a.local + " = " + chainText(a.target) + (a.constructed ? " (new)" : ""));
    return out;
}

// "call a.b(2 k= ...)", "reference x", "render List.Item"
inline std::vector<std::string> uses(const FileOutline& o) {
    std::vector<std::string> out;
    for (const auto& u : o.uses) {
        std::string s = std::string(rawValue(u.kind)) + " " + chainText(u.chain);
        // Only uses with recorded arguments get brackets, so a call without any still shows "(0)".
        // Two positional arguments and the keyword k give "(2 k=)".
        if (u.arguments) {
            s += "(" + std::to_string(u.arguments->positional);
            for (const auto& k : u.arguments->keywords) s += " " + k + "=";
            if (u.arguments->spread) s += " ...";
            s += ")";
        }
        out.push_back(s);
    }
    return out;
}

inline std::vector<std::string> memberTypes(const FileOutline& o) {
    std::vector<std::string> out;
    // The outer key is the class, and each of its members gets its own line.
    for (const auto& [cls, members] : o.memberTypes)
        for (const auto& [name, chain] : members) out.push_back(cls + "." + name + ": " + chainText(chain));
    return out;
}

using Lines = std::vector<std::string>;

} // namespace tovak::test
