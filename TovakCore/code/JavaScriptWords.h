/*
 * Classifies identifier text for the outliner by exact, case-sensitive comparison. The short lists
 * are compared word by word on each call, while the long reserved list is a hash set shared by its
 * callers. The functions see a single word and no context, so a caller that needs to know whether
 * get is a modifier or a name has to look at the neighbouring tokens itself.
 */
#pragma once
// Word lists shared by the JavaScript outliner's passes; built once, never changed.
#include <string_view>
#include <unordered_set>

namespace tovak::jswords {

inline bool oneOf(std::string_view w, std::initializer_list<std::string_view> words) {
    for (std::string_view x : words)
        if (w == x) return true;
    return false;
}

// "if", "for" ... : an identifier of these never names a method.
inline bool isControlWord(std::string_view w) {
    return oneOf(w, {"if", "for", "while", "switch", "catch", "with", "function", "return", "else", "do", "try"});
}

inline bool isMethodModifier(std::string_view w) {
    return oneOf(w, {"static", "async", "get", "set", "public", "private", "protected", "readonly", "override",
                     "abstract", "declare", "accessor"});
}

inline bool isParameterModifier(std::string_view w) {
    return oneOf(w, {"public", "private", "protected", "readonly", "override"});
}

// Unlike isParameterModifier, this leaves out override. constructorProperties uses it to find
// parameters that declare fields.
inline bool isPropertyModifier(std::string_view w) { return oneOf(w, {"private", "public", "protected", "readonly"}); }

// "const", "let", "var".
inline bool isVariableWord(std::string_view w) { return w == "const" || w == "let" || w == "var"; }

// After one of these an identifier is a name being declared, never a use.
inline bool isDeclarationWord(std::string_view w) {
    // as covers import * as ns, and it equally keeps the type in x as T out of the uses.
    return oneOf(w, {"function", "class", "const", "let", "var", "import", "as", "interface", "type", "enum",
                     "namespace"});
}

// Built on the first call and then shared. The views point at string literals, which live as long
// as the program, so a word added here must be a literal too. Contextual words such as from and
// type are included, so collectUses records no use that starts with them.
inline const std::unordered_set<std::string_view>& reservedWords() {
    static const std::unordered_set<std::string_view> words = {
        "if",        "for",       "while",    "switch",     "catch",    "function", "return",    "typeof",
        "instanceof", "in",       "of",       "do",         "else",     "try",      "finally",   "with",
        "await",     "yield",     "void",     "delete",     "throw",    "case",     "import",    "export",
        "class",     "extends",   "const",    "let",        "var",      "new",      "super",     "this",
        "async",     "static",    "get",      "set",        "constructor", "default", "from",    "as",
        "type",      "interface", "enum",     "declare",    "namespace", "module",  "keyof",     "satisfies",
        "is",        "asserts",   "infer",    "readonly",   "public",   "private",  "protected", "abstract",
        "override",  "implements", "true",    "false",      "null",     "undefined"};
    return words;
}

inline bool isReservedWord(std::string_view w) { return reservedWords().count(w) != 0; }

} // namespace tovak::jswords
