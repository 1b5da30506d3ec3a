/*
 * Builds resolvers from made-up path sets and configuration texts, then checks which project path
 * or external name each import specifier leads to. The constructor turns the configurations into
 * aliases and package roots, and resolve uses these together with the importer's own path, so the
 * same specifier can give different answers for different importers. Python imports go through
 * resolvePython instead, which takes the resolver's files and folders as arguments. The projects
 * exist only as these strings, so a path can be found only if a test lists it.
 */
#include "TovakCore/code/ModuleResolver.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

// The flag tells the two outcomes apart: false with a project path here, true with an external
// name in out below. That name is not always the specifier as written: "numpy.linalg" is expected
// as "numpy".
ModuleResolution in(std::string path) { return {std::move(path), false}; }
ModuleResolution out(std::string name) { return {std::move(name), true}; }

TEST(ModuleResolver, JoinPath) {
    EXPECT_EQ(joinRepositoryPath("src/app", "./util"), "src/app/util");
    // The first ".." removes "a" and the other two find nothing left to remove. They are dropped
    // rather than kept, so a path cannot climb above the repository root.
    EXPECT_EQ(joinRepositoryPath("a", "../../../x"), "x");
    // Empty and "." segments disappear, so leading, doubled and trailing slashes all end in the
    // one spelling that the path set uses.
    EXPECT_EQ(joinRepositoryPath("/a//b/", "c/./d/"), "a/b/c/d");
    EXPECT_EQ(joinRepositoryPath("", ""), "");
}

TEST(ModuleResolver, RelativeImportsAndExtensionOrder) {
    // Three files compete for "src/app/util" and two for the index of "src/lib", so these answers
    // depend on the order of the attempts and not just on a file being there.
    PathSet files{"src/app/main.ts", "src/app/util.ts", "src/app/util.js", "src/app/util/index.ts", "src/lib/index.tsx",
                  "src/lib/index.js", "x.vue", "src/only/index.svelte"};
    ModuleResolver r(files, {});
    EXPECT_EQ(r.resolve("./util", "src/app/main.ts"), in("src/app/util.ts"));    // .ts before .js and index
    EXPECT_EQ(r.resolve("./util.js", "src/app/main.ts"), in("src/app/util.js")); // the file itself first
    // The joined path "src/lib" is a folder and no file matches it with an extension added, so its
    // index files are tried, .tsx before .js.
    EXPECT_EQ(r.resolve("../lib", "src/app/main.ts"), in("src/lib/index.tsx"));
    // The importer is not in the set; only its folder "a" matters. The join gives "x", and adding
    // .vue finds the file.
    EXPECT_EQ(r.resolve("../../../x", "a/b.ts"), in("x.vue"));
    EXPECT_EQ(r.resolve("../only", "src/app/main.ts"), in("src/only/index.svelte"));
    // A relative import that matches nothing keeps its full text and is marked external.
    EXPECT_EQ(r.resolve("./nope", "src/app/main.ts"), out("./nope"));

    ModuleResolver tsOnly(PathSet{"src/app/util.ts", "src/app/util/index.ts"}, {});
    // Without a util.js in the set, the .js ending gives way to .ts, because TypeScript sources
    // may import a sibling by its output name. This comes before the index file.
    EXPECT_EQ(tsOnly.resolve("./util.js", "src/app/main.ts"), in("src/app/util.ts"));
    ModuleResolver indexOnly(PathSet{"src/app/util/index.ts"}, {});
    EXPECT_EQ(indexOnly.resolve("./util", "src/app/main.ts"), in("src/app/util/index.ts"));
}

TEST(ModuleResolver, ScopedPathsAndBaseUrls) {
    PathSet files{"src/lib/api.ts", "packages/web/src/lib/api.ts", "packages/web/app.ts", "app.ts", "lib/shared.ts"};
    std::map<std::string, std::string> configs = {
        {"tsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@/*": ["src/*"]}}})"},
        {"packages/web/tsconfig.json", R"({"compilerOptions": {"paths": {"@/*": ["./src/*"]}}})"},
    };
    ModuleResolver r(files, configs);
    EXPECT_EQ(r.resolve("@/lib/api", "app.ts"), in("src/lib/api.ts"));
    EXPECT_EQ(r.resolve("@/lib/api", "packages/web/app.ts"), in("packages/web/src/lib/api.ts"));
    EXPECT_EQ(r.resolve("lib/shared", "packages/web/app.ts"), in("lib/shared.ts")); // the root base URL
    // This has to be an ASSERT, since the next line reads element 0. The deeper scope stands
    // first, ahead of the root scope that also covers packages/web.
    ASSERT_EQ(r.aliases.size(), 2u);
    EXPECT_EQ(r.aliases[0].scope, "packages/web");
}

TEST(ModuleResolver, ExtendsChainAndLenientJson) {
    PathSet files{"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts", "app.ts"};
    // Each configuration of the chain adds one alias; comments, trailing commas and CR LF line ends
    // do not stop the reading. The chain holds the top configuration and three more at most.
    std::map<std::string, std::string> configs = {
        {"tsconfig.json", "{\r\n  // the top\r\n  \"extends\": \"./cfg/base\",\r\n  \"compilerOptions\": {\r\n"
                          "    \"paths\": { \"top/*\": [\"src/*\"], },\r\n  },\r\n}\r\n"},
        {"cfg/base.json", "{ /* base */ \"extends\": \"./one.json\", \"compilerOptions\": { \"paths\": { \"base\": [\"../src/a.ts\"] } } }"},
        {"cfg/one.json", R"({"extends": "./two", "compilerOptions": {"paths": {"one": ["../src/b.ts"]}}})"},
        {"cfg/two.json", R"({"extends": "./three", "compilerOptions": {"paths": {"two": ["../src/c.ts"]}}})"},
        {"cfg/three.json", R"({"compilerOptions": {"paths": {"three": ["../src/d.ts"]}}})"},
    };
    // Targets are relative to the configuration that declares them, not to the one that extends
    // it: "../src/b.ts" in cfg/one.json is src/b.ts. An extends value may leave out ".json", as
    // "./cfg/base" does.
    ModuleResolver r(files, configs);
    EXPECT_EQ(r.resolve("top/a", "app.ts"), in("src/a.ts"));
    EXPECT_EQ(r.resolve("base", "app.ts"), in("src/a.ts"));
    EXPECT_EQ(r.resolve("one", "app.ts"), in("src/b.ts"));
    EXPECT_EQ(r.resolve("two", "app.ts"), in("src/c.ts"));
    EXPECT_EQ(r.resolve("three", "app.ts"), out("three")); // the fifth file is past the chain's end

    // Slashes inside a string are no comment, and a trailing comma goes even when a line break
    // stands between it and the bracket.
    EXPECT_TRUE(parseLenientJsonObject("{\"a\": \"// not a comment\", \"b\": [1, 2,\n],}"));
    // Checks the value as well, since a text cut at "//" inside the string could otherwise go
    // unnoticed.
    EXPECT_EQ(parseLenientJsonObject("{\"a\": \"x // y\"}")->stringAt("a"), "x // y");
    EXPECT_FALSE(parseLenientJsonObject("{\"a\": 1, /* c */ }")); // a comma before a comment stays
    // Valid JSON is not enough: the top level must be an object.
    EXPECT_FALSE(parseLenientJsonObject("[1, 2]"));
    // The byte FF cannot occur in UTF-8, so the whole text is refused.
    EXPECT_FALSE(parseLenientJsonObject("{\"a\": \"\xFF\"}"));
    EXPECT_TRUE(parseLenientJsonObject("{\"a\": 1} /* never closed")); // removes the rest of the text
    EXPECT_TRUE(parseLenientJsonObject("{\"a\": 1} // end"));
    // A loop of extends stops by the depth limit.
    ModuleResolver loop(PathSet{"src/a.ts"}, {{"tsconfig.json", R"({"extends": "./tsconfig.json"})"}});
    // The configuration names itself and declares no paths, so reaching this line shows that the
    // reading ended, and "x" stays external.
    EXPECT_EQ(loop.resolve("x", "a.ts"), out("x"));
}

TEST(ModuleResolver, BundlerAliases) {
    PathSet files{"web/src/index.ts", "web/src/x.ts", "web/lib/util.ts", "web/app.ts", "web/comp/Btn.vue"};
    // The configuration is program text, not JSON, so the aliases come from recognised forms: a
    // key with path.resolve, a key with new URL, and a find and replacement pair.
    std::map<std::string, std::string> configs = {
        {"web/vite.config.ts", "import path from 'path'\n"
                               "export default { resolve: { alias: {\n"
                               "  '@': path.resolve(__dirname, 'src'),\n"
                               "  // '~lib': path.resolve(__dirname, './lib'),\n"
                               "  '#comp': fileURLToPath(new URL('./comp', import.meta.url)),\n"
                               "}, alias2: [{ find: 'util', replacement: path.resolve(__dirname, 'lib/util') }] } }\n"},
    };
    ModuleResolver r(files, configs);
    // The bare alias gives the folder web/src and so its index file. With "@/x" the rest is
    // appended to that folder instead.
    EXPECT_EQ(r.resolve("@", "web/app.ts"), in("web/src/index.ts"));
    EXPECT_EQ(r.resolve("@/x", "web/app.ts"), in("web/src/x.ts"));
    EXPECT_EQ(r.resolve("~lib/util", "web/app.ts"), in("web/lib/util.ts")); // matched inside a comment too
    EXPECT_EQ(r.resolve("#comp/Btn", "web/app.ts"), in("web/comp/Btn.vue"));
    EXPECT_EQ(r.resolve("util", "web/app.ts"), in("web/lib/util.ts"));
    EXPECT_EQ(r.resolve("@/x", "other/app.ts"), out("@/x")); // scoped to the configuration's folder
}

TEST(ModuleResolver, WorkspacePackagesAndShorthands) {
    PathSet files{"packages/ui/src/index.ts", "packages/ui/button.tsx", "packages/ui/src/card.tsx", "apps/web/main.ts",
                  "apps/web/src/x.ts", "x.ts", "packages/core/index.js"};
    // Each manifest tests another state: an entry file that exists, a "main" that is not text, no
    // entry at all, and text that does not parse.
    std::map<std::string, std::string> configs = {
        {"packages/ui/package.json", R"({"name": "@acme/ui", "source": "src/index.ts", "main": "dist/index.js"})"},
        {"packages/core/package.json", R"({"name": "core", "main": 7})"},
        {"apps/web/package.json", R"({"name": "web"})"},
        {"package.json", "not json"},
    };
    ModuleResolver r(files, configs);
    // "source" names a listed file while dist/index.js from "main" is not in the set, as is usual
    // before a build.
    EXPECT_EQ(r.resolve("@acme/ui", "apps/web/main.ts"), in("packages/ui/src/index.ts"));
    // A subpath is looked up in the package folder and also under its src folder, which is where
    // the next line finds card.
    EXPECT_EQ(r.resolve("@acme/ui/button", "apps/web/main.ts"), in("packages/ui/button.tsx"));
    EXPECT_EQ(r.resolve("@acme/ui/card", "apps/web/main.ts"), in("packages/ui/src/card.tsx"));
    EXPECT_EQ(r.resolve("core", "x.ts"), in("packages/core/index.js"));
    EXPECT_EQ(r.resolve("react", "x.ts"), out("react"));
    // A scoped name keeps two segments, because "@scope" alone is not a package; the deeper path
    // is cut off.
    EXPECT_EQ(r.resolve("@scope/pkg/deep", "x.ts"), out("@scope/pkg"));
    // "@/" and "~/" try src and then the package root of the importer.
    EXPECT_EQ(r.resolve("@/x", "apps/web/main.ts"), in("apps/web/src/x.ts"));
    // No nested package holds other/y.ts, so its root is the repository itself. There is no src/x
    // there, and x.ts is found next.
    EXPECT_EQ(r.resolve("~/x", "other/y.ts"), in("x.ts"));
    EXPECT_EQ(r.resolve("/src/x", "apps/web/main.ts"), in("apps/web/src/x.ts"));
    // With the longest root first, the first one that contains an importer is also the nearest.
    // The unreadable root manifest still adds the empty root at the end.
    EXPECT_EQ(r.packageRoots.front(), "packages/core"); // longest first; the root package.json counts too
    EXPECT_EQ(r.packageRoots.back(), "");
}

TEST(ModuleResolver, CanonicallyEquivalentPaths) {
    // "é" written precomposed in the project and decomposed in the import.
    ModuleResolver r(PathSet{"src/caf\xC3\xA9.ts"}, {});
    // The bytes differ although the text looks the same, so a plain comparison would miss the
    // file. The answer carries the project's spelling, which is the one that names an entry of the
    // set.
    EXPECT_EQ(r.resolve("./cafe\xCC\x81", "src/main.ts"), in("src/caf\xC3\xA9.ts"));
}

TEST(ModuleResolver, Python) {
    PathSet files{"pkg/mod.py", "pkg/sub/deep.py", "tools/run.py", "a/b.py", "src/c/d.py", "tools/a/b.pyi"};
    ModuleResolver r(files, {});
    const auto& folders = r.pythonFolders;
    EXPECT_TRUE(folders.count("pkg/sub"));
    EXPECT_FALSE(folders.count(""));
    // A single dot means the importer's own package. The set has no pkg/__init__.py, yet the
    // folder is known, so that path is still given to stand for the package.
    EXPECT_EQ(resolvePython(".", "pkg/mod.py", r.files, folders), in("pkg/__init__.py"));
    EXPECT_EQ(resolvePython(".sub.deep", "pkg/mod.py", r.files, folders), in("pkg/sub/deep.py"));
    EXPECT_EQ(resolvePython("..", "pkg/sub/deep.py", r.files, folders), in("pkg/__init__.py"));
    // A failed relative import keeps its whole text, while a failed absolute one, such as
    // numpy.linalg below, is cut to its first name.
    EXPECT_EQ(resolvePython(".missing", "pkg/mod.py", r.files, folders), out(".missing"));
    EXPECT_EQ(resolvePython("a.b", "tools/run.py", r.files, folders), in("tools/a/b.pyi")); // nearest root first
    EXPECT_EQ(resolvePython("a.b", "pkg/mod.py", r.files, folders), in("a/b.py"));
    // There is no top-level "c" folder, so src is tried as a further root.
    EXPECT_EQ(resolvePython("c.d", "pkg/mod.py", r.files, folders), in("src/c/d.py"));
    EXPECT_EQ(resolvePython("numpy.linalg", "pkg/mod.py", r.files, folders), out("numpy"));
    EXPECT_EQ(pythonFile("pkg/sub", r.files, folders), "pkg/sub/__init__.py");
    EXPECT_EQ(pythonFile("nothing", r.files, folders), std::nullopt);

    // A copy that knows a removed file still answers with it.
    ModuleResolver more = r.adding("gone/old.py");
    // The call to adding returns a separate resolver whose files and folders both know the new
    // path. The next line checks that the original is unchanged.
    EXPECT_EQ(resolvePython("gone.old", "x.py", more.files, more.pythonFolders), in("gone/old.py"));
    EXPECT_EQ(resolvePython("gone.old", "x.py", r.files, r.pythonFolders), out("gone"));
    EXPECT_EQ(more.adding("src/new.ts").resolve("./new", "src/a.ts"), in("src/new.ts"));
}

} // namespace
} // namespace tovak
