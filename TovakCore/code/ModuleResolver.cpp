/*
 * Turns what an import statement names into the path of a project file, or into an outside name
 * flagged true. The constructor reads manifests, compiler configs and bundler configs into
 * aliases, base directories and package tables, and sorts the scoped ones so that deeper scopes
 * come first. resolve() then walks those tables in a fixed order, and the first candidate present
 * in the PathSet wins, so the sorting decides results. Paths are compared in NFC form, while a hit
 * is returned in the spelling it was inserted with. Python imports go through resolvePython() and
 * pythonFile(), which need only the file set and the folders above .py files.
 */
#include "TovakCore/code/ModuleResolver.h"

#include "TovakCore/base/FileIO.h"

#include "TovakCore/base/Regex.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"
#include "TovakCore/base/Utf8.h"
#include "TovakCore/code/SourceLanguage.h"

#include <algorithm>

namespace tovak {

namespace {

// Paths compare as Unicode text: canonically equivalent spellings are one path.
std::string canonical(std::string_view s) { return toNFC(s); }

// The repository root is the empty string: "a/b.ts" gives "a" and "b.ts" gives "". Loops that
// climb with this function rely on that to end.
std::string folderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The slash test keeps "app" from covering "apple/x.ts", while "app/x.ts" passes. The size test
// must come first, as it keeps the index in range.
bool scopeApplies(std::string_view scope, std::string_view importer) {
    return scope.empty() || (importer.size() > scope.size() && startsWith(importer, scope) && importer[scope.size()] == '/');
}

// The order is the precedence: when both "a/b.ts" and "a/b.js" exist, an import of "a/b" finds the
// first.
const std::vector<std::string_view>& scriptExtensions() {
    static const std::vector<std::string_view> exts = {"ts", "tsx", "js", "jsx", "mjs", "cjs", "mts", "cts", "vue", "svelte"};
    return exts;
}

} // namespace

PathSet::PathSet(std::initializer_list<std::string> paths) {
    for (const auto& p : paths) insert(p);
}

// emplace keeps the first entry, so a later path that differs only in its Unicode form is dropped.
// The key has to be computed before the path is moved from.
void PathSet::insert(std::string path) {
    std::string key = canonical(path);
    byKey_.emplace(std::move(key), std::move(path));
}

// ASCII text is already in NFC, so it skips the normalization. The pointer refers to the stored
// entry and must not outlive the set.
const std::string* PathSet::find(std::string_view path) const {
    auto it = isAscii(path) ? byKey_.find(std::string(path)) : byKey_.find(toNFC(path));
    return it == byKey_.end() ? nullptr : &it->second;
}

std::vector<std::string> PathSet::sorted() const {
    std::vector<std::string> out;
    out.reserve(byKey_.size());
    for (const auto& [key, path] : byKey_) out.push_back(path);
    std::sort(out.begin(), out.end());
    return out;
}

// Dot segments are folded only in the relative part: "a/b" with "../c/./d" gives "a/c/d". Leading
// and doubled slashes disappear, because empty parts are skipped.
std::string joinRepositoryPath(std::string_view folder, std::string_view relative) {
    std::vector<std::string> parts = splitNonEmpty(folder, '/');
    for (const std::string& part : splitNonEmpty(relative, '/')) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." at the root is ignored, so "a" with "../../x" gives "x" and no path climbs
            // out of the repository.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return join(parts, "/");
}

// Copies the text without comments and trailing commas, then hands it to the ordinary parser.
// Gives nothing for invalid UTF-8, for text that still fails to parse and for a top level that is
// not an object.
std::optional<Json> parseLenientJsonObject(std::string_view bytes) {
    if (!isValidUtf8(bytes)) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    // Tells whether only whitespace stands between a comma and a closing bracket. At the end of
    // the text it answers false, so the comma stays.
    auto nextIsClosingBracket = [&](size_t from) {
        size_t k = from;
        while (k < n) {
            unsigned char c = static_cast<unsigned char>(bytes[k]);
            if (c < 0x80) {
                if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                    ++k;
                    continue;
                }
                return c == '}' || c == ']';
            }
            // Outside ASCII the whole code point has to be decoded to test it; p moves past it,
            // and k follows only if it was whitespace.
            size_t p = k;
            char32_t cp = nextCodePoint(bytes, p);
            if (!isWhitespaceOrNewline(cp)) return false;
            k = p;
        }
        return false;
    };
    while (i < n) {
        char c = bytes[i];
        if (c == '"') {
            // Strings are copied untouched, so a "//" inside a URL is not taken for a comment. A
            // backslash skips two bytes, which keeps an escaped quote from ending the string.
            size_t start = i++;
            while (i < n && bytes[i] != '"') i += bytes[i] == '\\' ? 2 : 1;
            if (i < n) ++i;
            // A backslash as the very last byte makes the two-byte step land on n + 1.
            if (i > n) i = n;
            out.append(bytes.substr(start, i - start));
            continue;
        }
        if (c == '/' && i + 1 < n && bytes[i + 1] == '/') {
            // Stops in front of the line break, which is then copied like other text.
            i += 2;
            while (i < n && bytes[i] != '\n' && !(bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n')) ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && bytes[i + 1] == '*') {
            size_t close = bytes.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        // "[1, 2, ]" becomes "[1, 2 ]".
        if (c == ',' && nextIsClosingBracket(i + 1)) {
            ++i;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    auto json = Json::parse(out);
    if (!json || !json->isObject()) return std::nullopt;
    return json;
}

ModuleResolver::ModuleResolver(const PathSet& projectFiles, const std::map<std::string, std::string>& configs)
    : files(projectFiles) {
    for (const std::string& path : files.sorted()) {
        if (!endsWith(path, ".py")) continue;
        std::string folder = folderOf(path);
        // Records each folder above the file: "a/b/c.py" adds "a/b" and "a", but not the root.
        while (!folder.empty()) {
            pythonFolders.insert(folder);
            folder = folderOf(folder);
        }
    }
    for (const auto& [path, bytes] : configs) {
        std::string folder = folderOf(path);
        const std::string name = lastPathComponent(path);
        if (name == "package.json") {
            // Recorded before parsing, so a manifest that is malformed or has no name still marks
            // a package root for packageRoot().
            packageRoots.push_back(folder);
            auto json = Json::parse(bytes);
            if (!json || !json->isObject()) continue;
            auto packageName = json->stringAt("name");
            if (!packageName) continue;
            Package package{folder, std::nullopt};
            // The first key present wins, so "source" is preferred to "main". With none of them
            // the entry stays empty and resolve() falls back to index files.
            for (const char* key : {"source", "module", "main", "types"})
                if (auto entry = json->stringAt(key)) {
                    package.entry = *entry;
                    break;
                }
            // If two manifests carry the same name, the one with the later path replaces the
            // other, since the configs are visited in path order.
            packages[*packageName] = std::move(package);
        } else if (endsWith(name, ".json")) {
            readCompilerConfig(path, folder, 0, configs);
        } else if (isValidUtf8(bytes)) {
            readBundlerConfig(bytes, folder);
        }
    }
    // The scopes that apply to one importer are folders above it, so the longer one is the nearer
    // one. Within a scope the longer prefix goes first, which lets "@/lib/" be tried before "@/".
    // Ties keep the order of reading.
    std::stable_sort(aliases.begin(), aliases.end(), [](const PathAlias& a, const PathAlias& b) {
        size_t sa = graphemeCount(a.scope), sb = graphemeCount(b.scope);
        if (sa != sb) return sa > sb;
        return graphemeCount(a.prefix) > graphemeCount(b.prefix);
    });
    std::stable_sort(baseURLs.begin(), baseURLs.end(), [](const BaseURL& a, const BaseURL& b) {
        return graphemeCount(a.scope) > graphemeCount(b.scope);
    });
    std::stable_sort(packageRoots.begin(), packageRoots.end(), [](const std::string& a, const std::string& b) {
        return graphemeCount(a) > graphemeCount(b);
    });
}

// Adds the base directory and path aliases of one config, after those of the config it extends.
// The scope stays the folder of the config that started the chain, while relative paths are taken
// from the folder of the file they are written in.
void ModuleResolver::readCompilerConfig(const std::string& path, const std::string& scope, int depth,
                                        const std::map<std::string, std::string>& configs) {
    // At most four configs of a chain are read, depths 0 to 3; this also ends a chain that extends
    // itself.
    if (depth > 3) return;
    auto it = configs.find(path);
    if (it == configs.end()) return;
    auto json = parseLenientJsonObject(it->second);
    if (!json) return;
    const std::string folder = folderOf(path);
    // Only relative parents are followed. From "apps/web/tsconfig.json", "../../tsconfig.base"
    // leads to "tsconfig.base.json" at the root, and its aliases get the scope "apps/web".
    if (auto extends = json->stringAt("extends"); extends && startsWith(*extends, ".")) {
        std::string parent = joinRepositoryPath(folder, *extends);
        if (!endsWith(parent, ".json")) parent += ".json";
        readCompilerConfig(parent, scope, depth + 1, configs);
    }
    const Json* options = json->find("compilerOptions");
    if (!options || !options->isObject()) return;
    std::optional<std::string> base;
    if (auto baseUrl = options->stringAt("baseUrl")) {
        base = joinRepositoryPath(folder, *baseUrl);
        baseURLs.push_back({scope, *base});
    }
    const Json* paths = options->find("paths");
    if (!paths || !paths->isObject()) return;
    // The whole table is checked before anything is added: one value that is not a list of strings
    // discards the paths of this config. Its base directory and what its parents added remain.
    for (const auto& [key, value] : *paths->objectPtr()) {
        const Json::Array* list = value.arrayPtr();
        if (!list) return;
        for (const Json& target : *list)
            if (!target.isString()) return;
    }
    const std::string& targetRoot = base ? *base : folder;
    for (const auto& [key, value] : *paths->objectPtr()) {
        PathAlias alias;
        alias.scope = scope;
        size_t star = key.find('*');
        if (star == std::string::npos) {
            alias.prefix = key;
        } else {
            alias.prefix = key.substr(0, star);
            alias.suffix = key.substr(star + 1);
            alias.wildcard = true;
        }
        // A star in a target is kept here; resolve() puts the matched middle in its place.
        for (const Json& target : *value.arrayPtr()) alias.targets.push_back(joinRepositoryPath(targetRoot, *target.stringPtr()));
        aliases.push_back(std::move(alias));
    }
}

// The config is searched as text, not executed, so only aliases written in one of these literal
// shapes are found: a resolve or join call on the config's directory or working directory, a file
// URL, a find and replacement pair, or a quoted key with a plain path. In each pattern group 1 is
// the alias and group 2 the path.
void ModuleResolver::readBundlerConfig(std::string_view text, const std::string& folder) {
    static const Regex patterns[] = {
        Regex(R"(['"]?([@~#$\w][\w@~#$/.-]*)['"]?\s*:\s*(?:path\.)?(?:resolve|join)\(\s*(?:__dirname|process\.cwd\(\))\s*,\s*['"]([^'"]+)['"])"),
        Regex(R"(['"]?([@~#$\w][\w@~#$/.-]*)['"]?\s*:\s*fileURLToPath\(\s*new URL\(\s*['"]([^'"]+)['"])"),
        Regex(R"(find\s*:\s*['"]([^'"]+)['"]\s*,\s*replacement\s*:\s*(?:(?:path\.)?resolve\(\s*__dirname\s*,\s*)?['"]([^'"]+)['"])"),
        Regex(R"(['"]([@~#][\w@~#$/.-]*)['"]\s*:\s*['"](\.{0,2}/[^'"]*)['"])"),
    };
    for (const Regex& pattern : patterns) {
        std::vector<Regex::Match> matches;
        try {
            matches = pattern.findAll(text);
        } catch (const RegexError&) {
            continue; // the engine gave up on a pathological text: this pattern contributes nothing
        }
        for (const Regex::Match& m : matches) {
            if (!m.has(1) || !m.has(2)) continue;
            std::string key(m.group(1, text));
            std::string_view target = m.group(2, text);
            if (startsWith(target, "/")) target.remove_prefix(1);
            std::string joined = joinRepositoryPath(folder, target);
            // One key yields two aliases. With "@" mapped to "./src" in folder "web", "@/a" leads
            // to "web/src/a", and a bare "@" to "web/src".
            aliases.push_back({folder, key + "/", "", true, {joined + "/*"}});
            aliases.push_back({folder, key, "", false, {joined}});
        }
    }
}

// Tries the candidate as written, then with each extension, then as a folder with an index file.
// The exact match accepts whatever the file set holds, not just scripts.
std::optional<std::string> ModuleResolver::scriptFile(const std::string& candidate) const {
    if (const std::string* hit = files.find(candidate)) return *hit;
    std::string ext = lowercasedPathExtension(candidate);
    std::vector<std::string> stems{candidate};
    // An import written with a JavaScript extension also finds the TypeScript source beside it.
    if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs")
        stems.push_back(candidate.substr(0, candidate.size() - ext.size() - 1));
    std::string probe;
    // For "lib/a.js" the stem "lib/a" comes second. A stem's plain files go before its index
    // files, so "lib/a.ts" beats "lib/a/index.ts".
    for (const std::string& stem : stems) {
        for (std::string_view e : scriptExtensions()) {
            probe.assign(stem).append(".").append(e);
            if (const std::string* hit = files.find(probe)) return *hit;
        }
        for (std::string_view e : scriptExtensions()) {
            probe.assign(stem).append("/index.").append(e);
            if (const std::string* hit = files.find(probe)) return *hit;
        }
    }
    return std::nullopt;
}

// The roots are sorted longest first, so the first match is the nearest one. The importer must
// already be in NFC. An empty result means the repository root, whether or not a manifest lies
// there.
std::string ModuleResolver::packageRoot(std::string_view importer) const {
    for (const std::string& root : packageRoots)
        if (root.empty() || scopeApplies(canonical(root), importer)) return root;
    return {};
}

ModuleResolution ModuleResolver::resolve(std::string_view rawSpecifier, std::string_view rawFrom) const {
    const std::string specifier = canonical(rawSpecifier);
    const std::string from = canonical(rawFrom);
    const std::string folder = folderOf(from);
    if (startsWith(specifier, ".")) {
        // A relative import has one possible place, so a miss ends here and never reaches the
        // aliases or packages. A miss in the rooted branch below falls through to them.
        if (auto hit = scriptFile(joinRepositoryPath(folder, specifier))) return {*hit, false};
        return {std::string(rawSpecifier), true};
    }
    if (startsWith(specifier, "/")) {
        if (auto hit = scriptFile(joinRepositoryPath(packageRoot(from), std::string_view(specifier).substr(1)))) return {*hit, false};
    }
    for (const PathAlias& alias : aliases) {
        if (!scopeApplies(canonical(alias.scope), from)) continue;
        std::string prefix = canonical(alias.prefix), suffix = canonical(alias.suffix);
        std::string middle;
        if (!alias.wildcard) {
            if (specifier != prefix) continue;
        } else {
            if (!startsWith(specifier, prefix)) continue;
            std::string_view rest = std::string_view(specifier).substr(prefix.size());
            if (!endsWith(rest, suffix)) continue;
            middle = std::string(rest.substr(0, rest.size() - suffix.size()));
        }
        // An alias that matches but leads to no file does not end the search; the next alias gets
        // its turn.
        for (const std::string& target : alias.targets)
            if (auto hit = scriptFile(canonical(replaceAll(target, "*", middle)))) return {*hit, false};
    }
    for (const BaseURL& base : baseURLs) {
        if (!scopeApplies(canonical(base.scope), from)) continue;
        if (auto hit = scriptFile(joinRepositoryPath(canonical(base.directory), specifier))) return {*hit, false};
    }
    std::vector<std::string> parts = splitNonEmpty(specifier, '/');
    // A scoped name takes two parts: "@org/ui/button" gives "@org/ui", and "ui/button" gives "ui".
    std::string packageName = parts.empty() ? specifier
                              : (startsWith(parts[0], "@") && parts.size() >= 2) ? parts[0] + "/" + parts[1]
                                                                                 : parts[0];
    auto package = packages.find(packageName);
    // The table is keyed by the manifest's own spelling, so a name outside ASCII needs a second
    // search that compares in NFC.
    if (package == packages.end() && !isAscii(packageName))
        package = std::find_if(packages.begin(), packages.end(),
                               [&](const auto& p) { return canonical(p.first) == packageName; });
    if (package != packages.end()) {
        size_t skip = contains(packageName, "/") ? 2 : 1;
        // The min covers a specifier without parts, such as an empty one, where skipping would run
        // past the end.
        std::vector<std::string> sub(parts.begin() + std::min(skip, parts.size()), parts.end());
        std::string subpath = join(sub, "/");
        const std::string dir = canonical(package->second.directory);
        // For a package in "packages/ui", "ui/button" is tried as "packages/ui/button" and then as
        // "packages/ui/src/button".
        if (!subpath.empty()) {
            if (auto hit = scriptFile(joinRepositoryPath(dir, subpath))) return {*hit, false};
            if (auto hit = scriptFile(joinRepositoryPath(dir, "src/" + subpath))) return {*hit, false};
        } else {
            if (package->second.entry)
                if (auto hit = scriptFile(joinRepositoryPath(dir, canonical(*package->second.entry)))) return {*hit, false};
            if (auto hit = scriptFile(joinRepositoryPath(dir, "src/index"))) return {*hit, false};
            if (auto hit = scriptFile(joinRepositoryPath(dir, "index"))) return {*hit, false};
        }
    }
    // A fallback for the common shorthand when no config led to a file; standing last, it cannot
    // override a configured alias.
    if (startsWith(specifier, "@/") || startsWith(specifier, "~/")) {
        std::string root = canonical(packageRoot(from));
        std::string_view rest = std::string_view(specifier).substr(2);
        if (auto hit = scriptFile(joinRepositoryPath(joinRepositoryPath(root, "src"), rest))) return {*hit, false};
        if (auto hit = scriptFile(joinRepositoryPath(root, rest))) return {*hit, false};
    }
    // Only the package name is returned, so different subpaths of one outside package share a
    // name.
    return {packageName, true};
}

// Works on a copy and leaves this resolver as it was. Configs are not read again, so adding a
// config file brings no new aliases.
ModuleResolver ModuleResolver::adding(std::string_view path) const {
    ModuleResolver copy = *this;
    copy.files.insert(std::string(path));
    if (endsWith(path, ".py")) {
        std::string folder = folderOf(path);
        while (!folder.empty()) {
            copy.pythonFolders.insert(folder);
            folder = folderOf(folder);
        }
    }
    return copy;
}

std::optional<std::string> pythonFile(std::string_view base, const PathSet& files, const std::set<std::string>& folders) {
    std::string b(base);
    if (const std::string* hit = files.find(b + ".py")) return *hit;
    if (const std::string* hit = files.find(b + ".pyi")) return *hit;
    if (const std::string* hit = files.find(b + "/__init__.py")) return *hit;
    // A folder with Python files below it but no __init__.py still counts as a package. The path
    // returned is then not in the file set, so callers must not expect to find a file there.
    if (!b.empty() && (folders.count(b) || (!isAscii(b) && std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
                                                return canonicallyEquivalent(f, b);
                                            }))))
        return b + "/__init__.py";
    return std::nullopt;
}

// One leading dot means the importer's folder and each further dot climbs one level: "..util.io"
// in "pkg/sub/a.py" leads to "pkg/util/io". Without dots the search goes outward from the
// importer.
ModuleResolution resolvePython(std::string_view module, std::string_view from, const PathSet& files,
                               const std::set<std::string>& folders) {
    size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    std::vector<std::string> parts = splitNonEmpty(module.substr(dots), '.');
    const std::string relative = join(parts, "/");
    const std::string folder = folderOf(from);
    if (dots > 0) {
        std::string start = folder;
        // Surplus dots stay at the root, because the folder of an empty path is empty.
        for (size_t k = 1; k < dots; ++k) start = folderOf(start);
        std::string base = parts.empty() ? start : joinRepositoryPath(start, relative);
        if (auto hit = pythonFile(base, files, folders)) return {*hit, false};
        return {std::string(module), true};
    }
    std::vector<std::string> roots;
    // The nearest folder wins: "util" imported in "app/core/a.py" is tried under "app/core",
    // "app", the root and finally "src".
    for (std::string f = folder; !f.empty(); f = folderOf(f)) roots.push_back(f);
    roots.push_back("");
    roots.push_back("src");
    for (const std::string& root : roots)
        if (auto hit = pythonFile(joinRepositoryPath(root, relative), files, folders)) return {*hit, false};
    // Has to come before parts[0], which does not exist for an empty module name.
    if (parts.empty()) return {std::string(module), true};
    return {parts[0], true};
}

} // namespace tovak
