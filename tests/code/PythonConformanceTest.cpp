// Compares the Python outline of every module of the interpreter's standard library (and of two
// Debian Python packages) with what the
// interpreter's own ast and tokenize modules read there: definitions (name, line, kind, container,
// parameters), imports and star imports. Known differences of the token-based reading are listed in
// conformance/python-allowed.txt; anything else fails.
#include "tests/code/ConformanceSupport.h"

#include "TovakCore/code/SourceOutline.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak::test {
namespace {

const char* const stdlibRoot = "/usr/lib/python3.11";
const char* const python = "/usr/bin/python3";

// Writes the interpreter's parameters in the same form as the overload below writes the outline's,
// so a change to one must be made in both. With a, an optional b, a rest parameter and a
// keyword-only k, both give "(a,b=,*args,|k,)". The lookups are not checked, so the reference
// script has to write all five keys.
std::string parameterKey(const Json& p) {
    // Null means that the definition has no parameter list, as for a class; an empty list gives
    // "(|)" instead.
    if (p.isNull()) return "-";
    std::string s = "(";
    for (const Json& q : *p.find("positional")->arrayPtr())
        s += (*q.arrayPtr())[0].string().value() + ((*q.arrayPtr())[1].boolean().value() ? "=" : "") + ",";
    if (p.find("rest")->boolean().value()) s += "*args,";
    // The bar is always written, so a parameter that moves from positional to keyword-only changes
    // the text.
    s += "|";
    for (const Json& q : *p.find("keywordOnly")->arrayPtr())
        s += (*q.arrayPtr())[0].string().value() + ((*q.arrayPtr())[1].boolean().value() ? "=" : "") + ",";
    if (p.find("keywords")->boolean().value()) s += "**";
    if (p.find("takesSelf")->boolean().value()) s += " self";
    return s + ")";
}

std::string parameterKey(const std::optional<CodeParameters>& p) {
    if (!p) return "-";
    std::string s = "(";
    for (const auto& q : p->positional) s += q.name + (q.optional ? "=" : "") + ",";
    if (p->rest) s += "*args,";
    s += "|";
    for (const auto& q : p->keywordOnly) s += q.name + (q.optional ? "=" : "") + ",";
    if (p->keywords) s += "**";
    if (p->takesSelf) s += " self";
    return s + ")";
}

// Outlines every listed file under `root` and compares it with the interpreter's reading.
void compareWithAst(const std::string& name, const std::string& root, const std::string& list) {
    const std::string dir = std::string(TOVAK_SOURCE_DIR) + "/tests/code/conformance";
    // The script takes the root as its argument and the list of files on standard input, and
    // answers with one JSON object on each line.
    ShellResult ref = sh(quote(python) + " " + quote(dir + "/python_reference.py") + " " + quote(root) + " < " +
                         quote(dir + "/" + list));
    // A failed script would leave little or nothing to compare, so its error output is shown and
    // the comparison ends here.
    ASSERT_EQ(ref.status, 0) << ref.err;

    ConformanceReport report(name, dir + "/python-allowed.txt");
    for (std::string_view line : splitLines(ref.out)) {
        auto record = Json::parse(line);
        ASSERT_TRUE(record && record->isObject()) << line;
        const std::string path = record->stringAt("path").value();
        // Files that the script passes over, like those that cannot be read below, are reported as
        // skipped and so do not look like matches.
        if (record->find("skipped")) {
            report.skippedFile(path);
            continue;
        }
        std::string data;
        if (!readWholeFile(root + "/" + path, data)) {
            report.skippedFile(path);
            continue;
        }
        // The namespace is needed: the new variable already hides the function of the same name
        // within its own initializer.
        auto outline = tovak::outline(path, data);
        ASSERT_TRUE(outline) << path;
        report.file();

        std::vector<std::string> expected, actual;
        for (const Json& d : *record->find("definitions")->arrayPtr()) {
            // The container is present but null at the top level. Otherwise its name and a dot go
            // in front, which matches what qualifiedName gives on the other side.
            const Json* container = d.find("container");
            expected.push_back(d.stringAt("kind").value() + " " +
                               (container->isString() ? *container->stringPtr() + "." : std::string()) +
                               d.stringAt("name").value() + "@" + std::to_string(d.integerAt("line").value()) + " " +
                               parameterKey(*d.find("parameters")));
        }
        // The end line is left out on both sides, so only the start of a definition is compared.
        for (const auto& d : outline->definitions)
            actual.push_back(std::string(rawValue(d.symbol.kind)) + " " + d.symbol.qualifiedName() + "@" +
                             std::to_string(d.symbol.line) + " " + parameterKey(d.parameters));
        report.compare(path, "definition", expected, actual);

        // The lists are used again for the imports; without clearing them, the definitions would
        // be compared a second time as imports.
        expected.clear();
        actual.clear();
        for (const Json& i : *record->find("imports")->arrayPtr()) {
            // Each import is an array of local name, module and imported part. The script must
            // write the last one as importedText does, for example "named:x".
            const auto& a = *i.arrayPtr();
            expected.push_back(a[0].string().value() + " <- " + a[1].string().value() + " " + a[2].string().value());
        }
        for (const auto& i : outline->imports) actual.push_back(i.local + " <- " + i.module + " " + importedText(i.imported));
        // Star imports bind no local name, so they join the same lists with "*" in its place.
        for (const Json& s : *record->find("starImports")->arrayPtr()) expected.push_back("* <- " + s.string().value());
        for (const auto& s : outline->starImports) actual.push_back("* <- " + s);
        report.compare(path, "import", expected, actual);
    }
    // Comes after the last file, so that the report covers the whole list.
    report.finish();
}

TEST(PythonConformance, StandardLibraryMatchesAst) {
    // A machine without this Python version skips the test rather than failing it. The skip also
    // returns from the test, so the comparison does not start.
    if (!std::filesystem::exists(stdlibRoot) || !std::filesystem::exists(python))
        GTEST_SKIP() << "no Python standard library at " << stdlibRoot;
    compareWithAst("python", stdlibRoot, "python-stdlib-files.txt");
}

// Debian's python3-pygments and python3-pyflakes (scripts/setup.sh installs them): hundreds of
// imports continued by a backslash, some before "import" and "as", and continuations followed by
// comment-only lines.
TEST(PythonConformance, DebianPackagesMatchAst) {
    const std::string root = "/usr/lib/python3/dist-packages";
    // The folder is shared by all Debian Python packages, so its presence alone proves little and
    // both packages are looked for by name.
    if (!std::filesystem::exists(root + "/pygments") || !std::filesystem::exists(root + "/pyflakes") ||
        !std::filesystem::exists(python))
        GTEST_SKIP() << "python3-pygments or python3-pyflakes is missing (scripts/setup.sh installs them)";
    // Has its own report name and file list but shares the allowed differences with the standard
    // library run.
    compareWithAst("python packages", root, "python-package-files.txt");
}

} // namespace
} // namespace tovak::test
