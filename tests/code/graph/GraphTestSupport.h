#pragma once
// Small projects on disk and compact texts of call-graph answers, so a test states the edges,
// links and impacts it expects in one readable line each.
#include "TovakCore/code/CallGraph.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tovak::test {

using Lines = std::vector<std::string>;

// A folder with source files; the listing is the written paths in writing order.
class Project {
public:
    Project() : dir_("graph-") {}
    Project(std::initializer_list<std::pair<const std::string, std::string>> files) : dir_("graph-") {
        for (const auto& [path, text] : files) write(path, text);
    }
    const std::string& root() const { return dir_.path(); }
    std::string operator/(std::string_view relative) const { return dir_ / relative; }

    void write(const std::string& path, std::string_view text) {
        std::filesystem::path full = std::filesystem::path(dir_.path()) / path;
        std::filesystem::create_directories(full.parent_path());
        writeFile(full.string(), text);
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    }
    void remove(const std::string& path) const { std::filesystem::remove(std::filesystem::path(dir_.path()) / path); }

    CallGraph build(const CallGraph::BuildOptions& options = {}) const {
        return CallGraph::build(root(), files, CallGraphCache(), options).first;
    }

    std::vector<std::string> files;

private:
    TempDir dir_;
};

// File times advance by the kernel's tick: a rebuild can trust a stamp only once the file's last
// change is older than that, so tests that expect no reads wait for the files to settle.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

// Every field of two graphs, outlines compared by their paths.
inline void expectSameGraph(const CallGraph& a, const CallGraph& b) {
    EXPECT_EQ(a.symbols, b.symbols);
    EXPECT_EQ(a.edges, b.edges);
    EXPECT_EQ(a.outgoing, b.outgoing);
    EXPECT_EQ(a.incoming, b.incoming);
    EXPECT_EQ(a.resolvedUses, b.resolvedUses);
    EXPECT_EQ(a.symbolsByPath, b.symbolsByPath);
    EXPECT_EQ(a.fileCount, b.fileCount);
    EXPECT_EQ(a.skippedFiles, b.skippedFiles);
    std::vector<std::string> pa, pb;
    for (const auto& [p, o] : a.outlines) pa.push_back(p);
    for (const auto& [p, o] : b.outlines) pb.push_back(p);
    EXPECT_EQ(pa, pb);
}

inline std::string symbolName(const CallGraph& g, int index) {
    if (index < 0) return "?";
    return g.symbols[index].qualifiedName();
}

// "caller -> target @line kind", "?" after an uncertain edge, "ext:" before an outside name.
inline Lines edges(const CallGraph& g) {
    Lines out;
    for (const auto& e : g.edges) {
        std::string to = e.to >= 0 ? symbolName(g, e.to) : "ext:" + e.external.value_or("");
        out.push_back(symbolName(g, e.from) + " -> " + to + " @" + std::to_string(e.line) + " " +
                      std::string(rawValue(e.kind)) + (e.certain ? "" : " ?"));
    }
    return out;
}

// Edges whose caller or target has the given qualified name.
inline Lines edgesOf(const CallGraph& g, const std::string& name) {
    Lines out;
    for (const std::string& line : edges(g))
        if (line.rfind(name + " ", 0) == 0 || line.find("-> " + name + " ") != std::string::npos) out.push_back(line);
    return out;
}

// Edges whose caller has the given qualified name.
inline Lines edgesFrom(const CallGraph& g, const std::string& caller) {
    Lines out;
    for (const std::string& line : edges(g))
        if (line.rfind(caller + " -> ", 0) == 0) out.push_back(line);
    return out;
}

// The first symbol with that qualified name (and path, when given).
inline CodeSymbol symbolNamed(const CallGraph& g, const std::string& qualified, const std::string& path = "") {
    for (const auto& s : g.symbols)
        if (s.qualifiedName() == qualified && (path.empty() || s.path == path)) return s;
    ADD_FAILURE() << "no symbol " << qualified << " " << path;
    return {};
}

// "title sitePath:l1,l2 kinds [?]"
inline Lines linksText(const std::vector<CallLink>& links) {
    Lines out;
    for (const auto& l : links) {
        std::string s = l.title() + " " + l.sitePath + ":";
        for (size_t i = 0; i < l.siteLines.size(); ++i) s += (i ? "," : "") + std::to_string(l.siteLines[i]);
        s += " ";
        for (size_t i = 0; i < l.kinds.size(); ++i) s += (i ? "+" : "") + std::string(rawValue(l.kinds[i]));
        if (!l.certain) s += " ?";
        out.push_back(s);
    }
    return out;
}

inline Lines symbolsText(const std::vector<CodeSymbol>& symbols) {
    Lines out;
    for (const auto& s : symbols) out.push_back(s.path + "#" + s.qualifiedName() + "@" + std::to_string(s.line));
    return out;
}

} // namespace tovak::test
