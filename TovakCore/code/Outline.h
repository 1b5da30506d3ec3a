#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovakCore/code/RouteScanner.h"
#include "TovakCore/code/SourceLanguage.h"

namespace tovak {

// The identity of one definition of a file.
struct CodeSymbol {
    enum class Kind { function, method, class_, module };

    std::string path; // as passed to outline()
    std::string name;
    std::optional<std::string> container;
    Kind kind = Kind::function;
    int line = 0;    // line of the definition's name token
    int endLine = 0; // line of the last token of its body

    // container + "." + name, or name.
    std::string qualifiedName() const;
    // path + "#" + qualifiedName + "@" + line: the identity used across the system.
    std::string id() const;
    std::string fileName() const;

    bool operator==(const CodeSymbol&) const = default;
};

// "function", "method", "class", "module".
std::string_view rawValue(CodeSymbol::Kind kind);
// Exactly the four raw words; nothing for any other text.
std::optional<CodeSymbol::Kind> codeSymbolKind(std::string_view raw);

struct CodeSymbolHash {
    size_t operator()(const CodeSymbol& s) const noexcept;
};

// The parameter list of a function or method.
struct CodeParameters {
    struct Parameter {
        std::string name;
        bool optional = false; // has a default value, or is marked optional in JavaScript
        bool operator==(const Parameter&) const = default;
    };

    std::vector<Parameter> positional; // Python methods without their leading self or cls
    bool rest = false;                 // *args or ...name
    std::vector<Parameter> keywordOnly; // Python only
    bool keywords = false;             // Python **kwargs
    bool python = false;
    bool takesSelf = false; // the Python method's first parameter was self and was left out

    // "(a, b=…, *args, k, **kwargs)" for Python, "(x, y?, ...rest)" otherwise.
    std::string text() const;

    bool operator==(const CodeParameters&) const = default;
};

// The shape of one call's argument list.
struct CallArguments {
    int positional = 0;                // passed by position, without spread and keyword arguments
    std::vector<std::string> keywords; // keyword-argument names in source order
    bool spread = false;               // *x, **x or ...x
    bool unbound = false;              // the receiver is passed as an ordinary argument
    bool operator==(const CallArguments&) const = default;
};

// A closed range of token indices of one outline.
struct TokenRange {
    int lower = 0;
    int upper = 0;
    bool contains(int t) const { return lower <= t && t <= upper; }
    bool operator==(const TokenRange&) const = default;
};

using TypeChain = std::vector<std::string>;

// The structural reading of one source file. Plain values: no reference to files or tokens.
struct FileOutline {
    struct Definition {
        CodeSymbol symbol;
        TokenRange body; // from the first token of the head to the last token of the body
        std::vector<TypeChain> bases;
        std::optional<CodeParameters> parameters;
    };

    enum class UseKind { call, render, reference };

    struct Use {
        TypeChain chain; // the dotted name as written, split at the dots
        int line = 0;
        int token = 0; // index of the chain's first token
        UseKind kind = UseKind::reference;
        std::optional<CallArguments> arguments;
    };

    struct Alias {
        std::string local;
        TypeChain target;
        bool constructed = false; // the local holds an instance made from the target
        int token = 0;
    };

    struct Export {
        std::string exported; // "default" for a default export, "*" for an unnamed re-export of all
        std::optional<std::string> local;
        std::optional<std::string> from;
        bool star = false;
        bool operator==(const Export&) const = default;
    };

    struct Imported {
        enum class Kind { named, default_, namespace_ };
        Kind kind = Kind::named;
        std::string name; // the imported name, for `named` only

        static Imported named(std::string n) { return {Kind::named, std::move(n)}; }
        static Imported defaultImport() { return {Kind::default_, {}}; }
        static Imported namespaceImport() { return {Kind::namespace_, {}}; }
        bool operator==(const Imported& o) const { return kind == o.kind && (kind != Kind::named || name == o.name); }
    };

    struct Import {
        std::string local;
        std::string module; // as written: os.path, ..utils, ./api
        Imported imported;
    };

    std::string path;
    SourceLanguage language = SourceLanguage::javaScript;
    std::vector<Definition> definitions;
    std::vector<Import> imports;
    std::vector<Export> exports;
    std::vector<Alias> aliases;
    std::vector<Use> uses;
    std::map<std::string, std::map<std::string, TypeChain>> memberTypes;
    std::vector<std::string> starImports;
    int lineCount = 0; // line of the last token
    std::vector<RouteDecl> routes;
    std::vector<RequestCall> requests;

    // The class that holds definition `index` (the definition itself when it is a class).
    std::optional<size_t> enclosingClass(std::optional<size_t> index) const;
    // For each use, in the order of `uses`, the innermost definition whose body holds its token.
    std::vector<std::optional<size_t>> enclosingDefinitions() const;
};

std::string_view rawValue(FileOutline::UseKind kind);
std::optional<FileOutline::UseKind> useKind(std::string_view raw);

// The comparison key of a parameter list: equal keys mean the same signature for callers.
std::vector<std::string> signatureKey(const std::vector<CodeParameters::Parameter>& positional, bool rest,
                                      const std::vector<CodeParameters::Parameter>& keywordOnly, bool keywords);

// Why a call no longer fits a parameter list, or nothing when it fits or cannot be judged.
std::optional<std::string> callProblem(const CallArguments& arguments, const CodeParameters& parameters);

} // namespace tovak
