// Compares JavaScript and TypeScript outlines of real package sources (acorn, rxjs, the sources of
// @tanstack/react-query and query-core with their typed TSX components, the declaration files of
// @types/react, the zod schema library with its typed consts) and of a few
// TSX fixtures with what the TypeScript compiler reads there (tests/peers/typescript): identifier
// positions, named functions, classes with their extends clause, methods, function-valued
// variables and properties with their parameters, imports, exports, and call sites with their
// argument counts. Known differences are listed in conformance/typescript-allowed.txt.
#include "tests/code/ConformanceSupport.h"

#include "TovakCore/code/SourceOutline.h"
#include "TovakCore/code/Tokenizer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace tovak::test {
namespace {

std::vector<std::string> strings(const Json* array) {
    std::vector<std::string> out;
    if (array && array->arrayPtr())
        for (const Json& s : *array->arrayPtr()) out.push_back(s.string().value_or(""));
    return out;
}

TEST(TypeScriptConformance, PackageSourcesMatchCompiler) {
    const std::string source = TOVAK_SOURCE_DIR;
    const std::string peer = source + "/tests/peers/typescript";
    if (!std::filesystem::exists(peer + "/node_modules/typescript"))
        GTEST_SKIP() << "tests/peers/typescript/node_modules is missing (scripts/setup.sh runs npm ci there)";
    const std::string list = source + "/tests/code/conformance/typescript-files.txt";
    ShellResult ref = sh("node " + quote(peer + "/outline-reference.js") + " " + quote(source) + " < " + quote(list));
    ASSERT_EQ(ref.status, 0) << ref.err;

    ConformanceReport report("typescript", source + "/tests/code/conformance/typescript-allowed.txt");
    for (std::string_view line : splitLines(ref.out)) {
        auto record = Json::parse(line);
        ASSERT_TRUE(record && record->isObject()) << line.substr(0, 200);
        const std::string path = record->stringAt("path").value();
        std::string data;
        if (record->find("skipped") || !readWholeFile(source + "/" + path, data)) {
            report.skippedFile(path);
            continue;
        }
        auto outline = tovak::outline(path, data);
        ASSERT_TRUE(outline) << path;
        report.file();

        // Identifier tokens, leaving out the words of JSX text, which the tokenizer reads as code.
        std::vector<std::array<int, 4>> jsxText;
        for (const Json& span : *record->find("jsxText")->arrayPtr()) {
            const auto& a = *span.arrayPtr();
            jsxText.push_back({static_cast<int>(a[0].integer().value()), static_cast<int>(a[1].integer().value()),
                               static_cast<int>(a[2].integer().value()), static_cast<int>(a[3].integer().value())});
        }
        auto inJsxText = [&](const SourceToken& t) {
            for (const auto& s : jsxText) {
                bool afterStart = t.line > s[0] || (t.line == s[0] && t.column >= s[1]);
                bool beforeEnd = t.line < s[2] || (t.line == s[2] && t.column < s[3]);
                if (afterStart && beforeEnd) return true;
            }
            return false;
        };
        std::vector<std::string> actual;
        for (const SourceToken& t : tokenize(data, false))
            if (t.kind == SourceToken::Kind::identifier && !inJsxText(t))
                actual.push_back(std::to_string(t.line) + ":" + std::to_string(t.column) + ":" + t.text);
        report.compare(path, "identifier", strings(record->find("words")), actual);

        std::set<std::string> unjudged;
        for (const auto& u : strings(record->find("unjudged"))) unjudged.insert(u);
        actual.clear();
        for (const auto& d : outline->definitions) {
            if (d.symbol.name.find('(') != std::string::npos) continue; // callbacks are named by the outline alone
            if (unjudged.count(d.symbol.name + "@" + std::to_string(d.symbol.line))) continue;
            std::string key = std::string(rawValue(d.symbol.kind)) + " " + d.symbol.qualifiedName() + "@" +
                              std::to_string(d.symbol.line);
            if (d.symbol.kind == CodeSymbol::Kind::class_) {
                std::vector<std::string> bases;
                for (const auto& b : d.bases) bases.push_back(chainText(b));
                if (!bases.empty()) key += " : " + join(bases, ",");
            } else if (d.parameters) {
                key += " " + d.parameters->text();
            }
            actual.push_back(key);
        }
        report.compare(path, "definition", strings(record->find("definitions")), actual);

        actual.clear();
        for (const auto& i : outline->imports) actual.push_back(i.local + " <- " + i.module + " " + importedText(i.imported));
        report.compare(path, "import", strings(record->find("imports")), actual);

        actual.clear();
        for (const auto& e : outline->exports)
            actual.push_back(e.exported + " = " + e.local.value_or("-") + (e.from ? " from " + *e.from : "") +
                             (e.star ? " *" : ""));
        report.compare(path, "export", strings(record->find("exports")), actual);

        std::vector<std::string> expectedCalls = strings(record->find("calls"));
        std::set<std::string> uncounted;
        for (const auto& c : expectedCalls)
            if (endsWith(c, "(?)")) uncounted.insert(c.substr(0, c.size() - 3));
        std::set<std::string> signatures;
        for (const auto& u : strings(record->find("signatures"))) signatures.insert(u);
        actual.clear();
        for (const auto& u : outline->uses) {
            if (u.kind != FileOutline::UseKind::call) continue;
            std::string key = chainText(u.chain) + "@" + std::to_string(u.line);
            if (signatures.count(key)) continue; // a declaration read as a call: not comparable
            actual.push_back(key + "(" + (uncounted.count(key) ? "?" : std::to_string(u.arguments->positional)) + ")");
        }
        report.compare(path, "call", expectedCalls, actual);
    }
    report.finish();
}

} // namespace
} // namespace tovak::test
