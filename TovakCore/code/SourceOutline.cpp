/*
 * Turns one file's bytes into a FileOutline. The path's extension picks the language, the bytes
 * are tokenized once, and that single token list feeds both the outliner and the endpoint scanner.
 * The outliner's passes run in a fixed order; its result is then moved out, and the line count,
 * routes and requests are filled in on top.
 */
#include "TovakCore/code/SourceOutline.h"

#include "TovakCore/code/JavaScriptOutliner.h"
#include "TovakCore/code/PythonOutliner.h"
#include "TovakCore/code/Tokenizer.h"

#include <unordered_set>

namespace tovak {

std::optional<FileOutline> outline(std::string_view path, std::string_view data) {
    auto language = sourceLanguageOf(path);
    if (!language) return std::nullopt;
    const bool python = *language == SourceLanguage::python;
    std::vector<SourceToken> tokens = tokenize(data, python);
    FileOutline result;
    if (python) {
        PythonOutliner outliner(tokens, std::string(path));
        outliner.readLines();
        outliner.collectUses();
        result = std::move(outliner.outline);
    } else {
        std::string ext = lowercasedPathExtension(path);
        const bool jsx = ext == "jsx" || ext == "tsx" || ext == "js" || ext == "vue";
        JavaScriptOutliner outliner(tokens, std::string(path), jsx);
        outliner.collectModuleSyntax();
        outliner.collectDefinitions();
        outliner.collectUses();
        result = std::move(outliner.outline);
    }
    // The line the last token starts on: trailing blank lines and comments are not counted, and a
    // file of comments alone gives 0.
    result.lineCount = tokens.empty() ? 0 : tokens.back().line;
    if (python) {
        result.routes = scanPythonRoutes(tokens, path);
    } else {
        // The set holds views into result.exports, so that list must not change while the set is
        // in use.
        std::unordered_set<std::string_view> exportedNames;
        for (const auto& e : result.exports) exportedNames.insert(e.exported);
        std::vector<ExportedFunction> exported;
        for (const auto& d : result.definitions)
            if (!d.symbol.container && exportedNames.count(d.symbol.name)) exported.emplace_back(d.symbol.name, d.symbol.line);
        auto endpoints = scanJavaScriptEndpoints(tokens, path, exported);
        result.routes = std::move(endpoints.routes);
        result.requests = std::move(endpoints.requests);
    }
    return result;
}

} // namespace tovak
