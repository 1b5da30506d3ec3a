/*
 * Reads Python tokens into a FileOutline without building a syntax tree. The constructor pairs
 * brackets and cuts the tokens into logical lines; readLines then walks those lines with a stack
 * of indentation scopes and records definitions, imports, aliases and member types. collectUses
 * sweeps the tokens once more for calls and references. The passes meet in the per-token marks
 * declared_ and skipped_: readLines sets them and collectUses obeys them, so readLines has to run
 * first, or declared and imported names would come out as uses.
 */
#include "TovakCore/code/PythonOutliner.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tovak {

namespace {

using Kind = SourceToken::Kind;

// Words at which collectUses does not start a chain. As `print` is among them, `print(x)` yields a
// use of x but none of print.
const std::unordered_set<std::string_view>& pythonKeywords() {
    static const std::unordered_set<std::string_view> words = {
        "if",     "elif",  "else",     "while", "for",      "return", "not",   "and",   "or",     "in",
        "is",     "lambda", "with",    "assert", "yield",   "await",  "except", "del",  "raise",  "def",
        "class",  "import", "from",    "as",    "global",   "nonlocal", "pass", "break", "continue", "try",
        "finally", "async", "match",   "case",  "True",     "False",  "None",  "print"};
    return words;
}

bool isOpening(const SourceToken& t) {
    return t.kind == Kind::punct && t.text.size() == 1 && (t.text[0] == '(' || t.text[0] == '[' || t.text[0] == '{');
}
bool isClosing(const SourceToken& t) {
    return t.kind == Kind::punct && t.text.size() == 1 && (t.text[0] == ')' || t.text[0] == ']' || t.text[0] == '}');
}

} // namespace

// Serves as the test for "looks like a class name". ASCII is decided directly and other text by
// the Unicode property of its first code point, so `Repo` passes while `repo`, `_Repo` and an
// empty text do not.
bool beginsWithUppercase(std::string_view text) {
    if (text.empty()) return false;
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    size_t pos = 0;
    char32_t cp = nextCodePoint(text, pos);
    return u_isupper(static_cast<UChar32>(cp));
}

PythonOutliner::PythonOutliner(const std::vector<SourceToken>& tokens, std::string path)
    : tokens_(tokens), path_(std::move(path)) {
    outline.path = path_;
    outline.language = SourceLanguage::python;
    const int n = static_cast<int>(tokens_.size());
    declared_.assign(tokens_.size(), 0);
    skipped_.assign(tokens_.size(), 0);
    partner_.assign(tokens_.size(), -1);

    // Brackets pair without regard to their kinds, as every depth count of this reader does.
    std::vector<int> open;
    int depth = 0;
    for (int i = 0; i < n; ++i) {
        const SourceToken& t = tokens_[i];
        // A backslash at a line's end continues the logical line: without this the names after a
        // continued `from m import a, \` line would be lost.
        // It joins only the next physical line: after a line that holds nothing but a comment
        // (which leaves no token) the logical line has ended, and a `def` there starts its own.
        const bool continued = i > 0 && tokens_[i - 1].kind == Kind::punct && tokens_[i - 1].text == "\\" &&
                               tokens_[i - 1].line + 1 >= t.line;
        // A new logical line needs a first-on-line token outside all brackets. For `x = f(`, `a)`,
        // `y = 1` the tokens 0–5 form one line and 6–8 the next. The end of a line is known only
        // when its successor starts, so the last one is closed after the loop.
        if (t.firstOnLine && depth == 0 && !continued) {
            if (!lines_.empty()) lines_.back().end = i - 1;
            lines_.push_back({i, i, t.column});
        }
        if (isOpening(t)) {
            ++depth;
            open.push_back(i);
        } else if (isClosing(t)) {
            // A stray closing bracket must not push the depth below zero: the test for depth 0
            // above would then fail and later lines would be glued together.
            if (depth > 0) --depth;
            if (!open.empty()) {
                // The partner is stored at the opening bracket only; closing brackets and unclosed
                // opening ones keep -1, which matchingClose reports as nothing.
                partner_[open.back()] = i;
                open.pop_back();
            }
        }
    }
    if (!lines_.empty()) lines_.back().end = n - 1;
}

// Any index is allowed, including negative ones and those past the end, which is why the readers
// can look ahead and behind without bounds checks of their own. isPunct and isIdentifier give the
// same guarantee.
const std::string* PythonOutliner::identifier(int i) const {
    if (i < 0 || i >= static_cast<int>(tokens_.size()) || tokens_[i].kind != Kind::identifier) return nullptr;
    return &tokens_[i].text;
}

bool PythonOutliner::isPunct(std::string_view text, int i) const {
    return i >= 0 && i < static_cast<int>(tokens_.size()) && tokens_[i].kind == Kind::punct && tokens_[i].text == text;
}

bool PythonOutliner::isIdentifier(int i, std::string_view text) const {
    const std::string* s = identifier(i);
    return s && *s == text;
}

// Returns the chain and the index just past it: for `a.b.c(` starting at 0, the chain a, b, c and
// 5, the index of the bracket. A dot with no identifier behind it is not consumed. The chain knows
// nothing of statement ends, so a caller that cares must compare the returned index itself.
std::optional<std::pair<TypeChain, int>> PythonOutliner::dottedName(int i) const {
    const std::string* first = identifier(i);
    if (!first) return std::nullopt;
    TypeChain chain{*first};
    int k = i + 1;
    while (isPunct(".", k) && identifier(k + 1)) {
        chain.push_back(*identifier(k + 1));
        k += 2;
    }
    return std::make_pair(std::move(chain), k);
}

std::optional<int> PythonOutliner::matchingClose(int i) const {
    if (i < 0 || i >= static_cast<int>(tokens_.size()) || partner_[i] < 0) return std::nullopt;
    return partner_[i];
}

// Splits a bracketed list at its top-level commas into half-open ranges. In `f(a, g(b, c), )` the
// opening bracket is token 1 and the result is {2,3} and {4,10}; the empty item after the last
// comma is dropped. An unclosed bracket gives the same empty result as an empty list.
std::vector<std::pair<int, int>> PythonOutliner::argumentRanges(int i) const {
    std::vector<std::pair<int, int>> ranges;
    auto close = matchingClose(i);
    if (!close) return ranges;
    // A backslash that continues a line inside brackets is no part of the next item: without this
    // the parameter after a continued line would be lost and a keyword argument counted by position.
    auto add = [&](int start, int end) {
        while (start < end && isPunct("\\", start)) ++start;
        if (end > start) ranges.emplace_back(start, end);
    };
    int start = i + 1;
    for (int k = i + 1; k < *close; ++k) {
        if (isOpening(tokens_[k]) && partner_[k] > k) {
            // Jumps to the closing bracket, and the loop's increment steps past it, so commas
            // inside nested brackets never split an item.
            k = partner_[k];
            continue;
        }
        if (isPunct(",", k)) {
            add(start, k);
            start = k + 1;
        }
    }
    add(start, *close);
    return ranges;
}

// Only the innermost scope counts: a function nested in a method finds the method on top and so
// gets no container. Scopes refer to definitions by index because the vector may reallocate as it
// grows.
std::optional<std::string> PythonOutliner::currentClass() const {
    if (scopes_.empty()) return std::nullopt;
    const FileOutline::Definition& d = outline.definitions[scopes_.back().definition];
    if (d.symbol.kind != CodeSymbol::Kind::class_) return std::nullopt;
    return d.symbol.name;
}

// Ends every scope whose head is indented at least as far as the coming line. If a class at column
// 0 and its method at column 4 are open and the next line starts at column 0 with token 30, both
// bodies end at token 29. Until then a body covers just its head line.
void PythonOutliner::closeScopes(int indent, int nextLineStart) {
    while (!scopes_.empty() && scopes_.back().indent >= indent) {
        FileOutline::Definition& d = outline.definitions[scopes_.back().definition];
        d.body.upper = std::max(d.body.lower, nextLineStart - 1);
        d.symbol.endLine = tokens_[d.body.upper].line;
        scopes_.pop_back();
    }
}

// Scopes are closed before a line is read, so that its statements see only the definitions that
// really surround them.
void PythonOutliner::readLines() {
    for (const Line& line : lines_) {
        closeScopes(line.indent, line.start);
        // A logical line may hold several simple statements separated by ";": each is read on its
        // own, so `import os; import sys` records both modules rather than one named "import".
        int segmentStart = line.start;
        int depth = 0;
        bool first = true;
        for (int k = line.start; k <= line.end; ++k) {
            const SourceToken& t = tokens_[k];
            if (isOpening(t)) ++depth;
            else if (isClosing(t)) depth = std::max(0, depth - 1);
            else if (depth == 0 && isPunct(";", k)) {
                if (k > segmentStart) readStatement(segmentStart, k - 1, first ? line.end : -1, line.indent);
                // Later statements of the line run with any scope its head has opened: in `class
                // A: x = 1; y = 2`, y is seen inside A and so makes no alias.
                first = false;
                segmentStart = k + 1;
            }
        }
        if (segmentStart <= line.end) readStatement(segmentStart, line.end, first ? line.end : -1, line.indent);
    }
    // An indent of -1 lies below every line, so definitions still open at the end of the file get
    // their final token and line here.
    if (!tokens_.empty()) closeScopes(-1, static_cast<int>(tokens_.size()));
}

// `lineEnd` is the logical line's last token for the statement that starts the line (a def or class
// head owns the rest of its line) and -1 for a statement after a ";".
void PythonOutliner::readStatement(int i, int e, int lineEnd, int indent) {
    // The first word picks the reader. Only the statement that starts the line may open a def or
    // class, since Python allows no compound statement after a ";".
    const std::string* word = identifier(i);
    if (lineEnd >= 0 && word) {
        if (*word == "def" || (*word == "async" && isIdentifier(i + 1, "def"))) {
            readFunction(i, lineEnd, indent);
            return;
        }
        if (*word == "class") {
            readClass(i, lineEnd, indent);
            return;
        }
    }
    if (word) {
        if (*word == "import") return readImport(i, e);
        if (*word == "from") return readFromImport(i, e);
        if (*word == "self") return readSelfMember(i);
        // Assignments directly in a class body give no alias, while those in a module or function
        // body do. Statements led by other words land here as well, and readAssignment drops those
        // without the shape of an assignment to one name.
        if (!currentClass()) readAssignment(i, e);
        return;
    }
    if (isPunct("@", i)) readDecorator(i);
}

// Records the head at once and opens a scope; the real end of the body comes later from
// closeScopes. Without a name and an opening bracket nothing is recorded and no scope is opened.
void PythonOutliner::readFunction(int i, int lineEnd, int indent) {
    int d = isIdentifier(i, "def") ? i : i + 1;
    const std::string* name = identifier(d + 1);
    if (!name || !isPunct("(", d + 2)) return;
    std::map<std::string, TypeChain> parameterTypes;
    if (auto c = matchingClose(d + 2)) {
        for (int k = d + 3; k < *c; ++k) {
            if (!identifier(k)) continue;
            declared_[k] = 1;
            // Remembers annotations that look like classes, so `repo: Repo` lets readSelfMember
            // type `self.repo = repo` as Repo. An annotation such as `int` or `models.User` is
            // passed over because its first part is lower case.
            if (isPunct(":", k + 1))
                if (auto chain = dottedName(k + 2); chain && beginsWithUppercase(chain->first.front()))
                    parameterTypes[tokens_[k].text] = chain->first;
        }
        // Parameter names, annotations and defaults yield no uses. A return annotation stands
        // after the closing bracket and is still collected.
        for (int k = d + 2; k <= *c; ++k) skipped_[k] = 1;
    }
    // Has to be asked before the function's own scope is pushed, or the function would be the
    // innermost scope and no def would ever count as a method.
    auto container = currentClass();
    FileOutline::Definition def;
    def.symbol.path = path_;
    def.symbol.name = *name;
    def.symbol.container = container;
    def.symbol.kind = container ? CodeSymbol::Kind::method : CodeSymbol::Kind::function;
    def.symbol.line = tokens_[d + 1].line;
    def.symbol.endLine = tokens_[lineEnd].line;
    def.body = {i, lineEnd};
    def.parameters = readParameters(d + 2, container.has_value());
    outline.definitions.push_back(std::move(def));
    declared_[d + 1] = 1;
    scopes_.push_back({indent, outline.definitions.size() - 1, std::move(parameterTypes)});
}

// Records the class and opens its scope, which makes the defs directly below it methods. The names
// in the brackets are not marked as skipped, so collectUses reports a base as a reference too.
void PythonOutliner::readClass(int i, int lineEnd, int indent) {
    const std::string* name = identifier(i + 1);
    if (!name) return;
    std::vector<TypeChain> bases;
    if (isPunct("(", i + 2))
        if (auto c = matchingClose(i + 2)) {
            int k = i + 3;
            while (k < *c) {
                while (k < *c && isPunct("\\", k)) ++k; // a continued line inside the brackets
                int searchFrom = k + 1;
                if (auto chain = dottedName(k)) {
                    // A name followed by "=" is a keyword argument, not a base: `class A(Base,
                    // metaclass=Meta)` has the single base Base.
                    if (!isPunct("=", chain->second)) bases.push_back(chain->first);
                    searchFrom = chain->second;
                }
                int comma = searchFrom;
                while (comma < *c && !isPunct(",", comma)) ++comma;
                k = comma + 1;
            }
        }
    FileOutline::Definition def;
    def.symbol.path = path_;
    def.symbol.name = *name;
    def.symbol.kind = CodeSymbol::Kind::class_;
    def.symbol.line = tokens_[i + 1].line;
    def.symbol.endLine = tokens_[lineEnd].line;
    def.body = {i, lineEnd};
    def.bases = std::move(bases);
    outline.definitions.push_back(std::move(def));
    declared_[i + 1] = 1;
    scopes_.push_back({indent, outline.definitions.size() - 1, {}});
}

// Returns token indices rather than tokens, with `e` included, so neighbours in the list are
// neighbours in the statement even where a backslash stands between them.
std::vector<int> PythonOutliner::withoutContinuations(int i, int e) const {
    std::vector<int> kept;
    for (int k = i; k <= e; ++k)
        if (!isPunct("\\", k)) kept.push_back(k);
    return kept;
}

// The whole statement is marked as skipped, so module names do not turn up as uses. Positions
// below count in the filtered list, where 0 is the word `import`.
void PythonOutliner::readImport(int i, int e) {
    for (int k = i; k <= e; ++k) skipped_[k] = 1;
    // Read with the continuing backslashes left out, so `import a \` + `as b` keeps its alias.
    const std::vector<int> t = withoutContinuations(i, e);
    const int n = static_cast<int>(t.size());
    auto word = [&](int j) { return j < n ? identifier(t[j]) : nullptr; };
    auto is = [&](int j, std::string_view text) { return j < n && tokens_[t[j]].text == text; };
    int k = 1;
    while (k < n) {
        if (!word(k)) {
            ++k;
            continue;
        }
        TypeChain chain{*word(k)};
        int last = k;
        while (last + 2 < n && is(last + 1, ".") && word(last + 2)) {
            chain.push_back(*word(last + 2));
            last += 2;
        }
        // With `as`, the local name stands for the full dotted module: `import os.path as p` binds
        // p to os.path. The step of 4 passes `as`, the alias and the comma.
        if (last + 2 < n && word(last + 1) && is(last + 1, "as") && word(last + 2)) {
            outline.imports.push_back({*word(last + 2), join(chain, "."), FileOutline::Imported::namespaceImport()});
            k = last + 4;
        } else {
            // Without an alias Python binds only the top package, so `import os.path` records os
            // for both the local name and the module.
            outline.imports.push_back({chain.front(), chain.front(), FileOutline::Imported::namespaceImport()});
            k = last + 2;
        }
    }
}

void PythonOutliner::readFromImport(int i, int e) {
    for (int k = i; k <= e; ++k) skipped_[k] = 1;
    // Read with the continuing backslashes left out: `from m \` + `import a` and `import a \` +
    // `as b` are one statement each.
    const std::vector<int> t = withoutContinuations(i, e);
    const int n = static_cast<int>(t.size());
    auto word = [&](int j) { return j < n ? identifier(t[j]) : nullptr; };
    auto is = [&](int j, std::string_view text) { return j < n && tokens_[t[j]].text == text; };
    auto isWord = [&](int j, std::string_view text) { return word(j) && *word(j) == text; };
    // The leading dots stay part of the module text, since they carry the relative level: `from
    // ..utils import x` gives "..utils".
    std::string module;
    int k = 1;
    while (k < n && !word(k) && (is(k, ".") || is(k, "..."))) module += tokens_[t[k++]].text;
    // The keyword after a relative module's dots is no module name: `from . import x` is module ".".
    if (k < n && word(k) && !isWord(k, "import")) {
        module += *word(k++);
        while (k + 1 < n && is(k, ".") && word(k + 1)) {
            module += "." + *word(k + 1);
            k += 2;
        }
    }
    // Without the `import` keyword the statement records nothing, though its tokens remain
    // skipped.
    if (!isWord(k, "import")) return;
    ++k;
    if (is(k, "*") && !word(k)) {
        outline.starImports.push_back(module);
        return;
    }
    // Brackets and commas are simply stepped over, so `from m import (a, b as c)` gives a, and c
    // standing for b, just as the form without brackets does.
    while (k < n) {
        if (!word(k)) {
            ++k;
            continue;
        }
        if (isWord(k + 1, "as") && word(k + 2)) {
            outline.imports.push_back({*word(k + 2), module, FileOutline::Imported::named(*word(k))});
            k += 3;
        } else {
            outline.imports.push_back({*word(k), module, FileOutline::Imported::named(*word(k))});
            k += 1;
        }
    }
}

// Looks outward for the nearest class instead of using currentClass, because these statements
// usually stand in a method, whose scope lies on top. Types are kept under the class's plain name,
// and a later statement for the same member replaces the earlier type.
void PythonOutliner::readSelfMember(int i) {
    std::optional<std::string> cls;
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        const FileOutline::Definition& d = outline.definitions[it->definition];
        if (d.symbol.kind == CodeSymbol::Kind::class_) {
            cls = d.symbol.name;
            break;
        }
    }
    if (!cls || !isPunct(".", i + 1) || !identifier(i + 2)) return;
    const std::string& member = tokens_[i + 2].text;
    // A written annotation is taken as it is, without the uppercase test that inferred types must
    // pass.
    if (isPunct(":", i + 3)) {
        if (auto chain = dottedName(i + 4)) outline.memberTypes[*cls][member] = chain->first;
        return;
    }
    if (isPunct("=", i + 3) && !isPunct("=", i + 4)) {
        auto chain = dottedName(i + 4);
        if (!chain) return;
        // A call counts as a construction if its last name is uppercase: `self.db =
        // store.Database(x)` gives db the type store.Database, while `self.db = connect()` gives
        // none.
        if (isPunct("(", chain->second) && beginsWithUppercase(chain->first.back())) {
            outline.memberTypes[*cls][member] = chain->first;
        } else if (chain->first.size() == 1 && !scopes_.empty()) {
            const auto& types = scopes_.back().parameterTypes;
            if (auto it = types.find(chain->first.front()); it != types.end()) outline.memberTypes[*cls][member] = it->second;
        }
    }
}

void PythonOutliner::readAssignment(int i, int e) {
    const int n = i;
    int p = n + 1;
    std::optional<TypeChain> annotation;
    // Everything read here lies inside the statement: a chain that ran on into the next line would
    // turn `else:` followed by `f = lambda ...` into a definition named "else".
    if (isPunct(":", p)) {
        auto chain = dottedName(n + 2);
        if (!chain || chain->second > e) return;
        annotation = chain->first;
        p = chain->second;
    }
    // Demands a value after a single "=", which excludes comparisons, bare annotations and targets
    // such as `a, b` or `a.b`.
    if (p >= e || !isPunct("=", p) || isPunct("=", p + 1)) return;
    // Keeps the target from being collected as a use; in `x: T = v` the name is followed by a
    // colon, so the "=" test of collectUses would not catch it.
    declared_[n] = 1;
    const int v = p + 1;
    // A named lambda becomes a function whose range is final here, since it opens no scope for
    // closeScopes to end. Uses inside it are thereby attributed to it.
    if (isIdentifier(v, "lambda")) {
        FileOutline::Definition def;
        def.symbol.path = path_;
        def.symbol.name = tokens_[n].text;
        def.symbol.kind = CodeSymbol::Kind::function;
        def.symbol.line = tokens_[n].line;
        def.symbol.endLine = tokens_[e].line;
        def.body = {n, std::max(n, e)};
        outline.definitions.push_back(std::move(def));
        return;
    }
    // An annotation that looks like a class outranks the value: `repo: Repo = make()` makes repo
    // an instance of Repo, whatever make returns.
    if (annotation && beginsWithUppercase(annotation->front())) {
        outline.aliases.push_back({tokens_[n].text, *annotation, true, n});
        return;
    }
    auto chain = dottedName(v);
    if (!chain) return;
    int valueEnd = chain->second;
    bool constructed = false;
    if (isPunct("(", chain->second))
        if (auto c = matchingClose(chain->second)) {
            valueEnd = *c + 1;
            constructed = true;
        }
    // The value has to end exactly where the statement does. `db = Store(1)` has tokens 0–5, its
    // call closes at 5, and 6 equals e + 1, so the alias is kept; `x = a + 1` and `x =
    // Store().item` are not.
    if (valueEnd != e + 1) return;
    outline.aliases.push_back({tokens_[n].text, chain->first, constructed, n});
    // A plain alias is no use of its target by itself. A constructed value stays unmarked so that
    // collectUses records the call and its arguments.
    if (!constructed)
        for (int k = v; k < chain->second; ++k) skipped_[k] = 1;
}

// Python calls a bare decorator with the definition below it, hence the kind `call` despite the
// missing brackets. One with brackets is left to collectUses, which also reads its arguments. The
// name lies before the decorated body's range, so the use belongs to whatever surrounds the
// definition.
void PythonOutliner::readDecorator(int i) {
    auto chain = dottedName(i + 1);
    if (!chain || isPunct("(", chain->second)) return;
    outline.uses.push_back({chain->first, tokens_[i].line, i + 1, FileOutline::UseKind::call, std::nullopt});
}

// For the method `(self, a, b=1, *, c, **kw)` this gives takesSelf, positional a and optional b,
// keyword-only c, and keywords set.
CodeParameters PythonOutliner::readParameters(int open, bool methodRule) const {
    CodeParameters params;
    params.python = true;
    bool keywordOnly = false;
    auto ranges = argumentRanges(open);
    for (size_t r = 0; r < ranges.size(); ++r) {
        auto [begin, end] = ranges[r];
        const int c = begin;
        // Only the first parameter of a method can be the receiver, and it is known by its name;
        // any other first name stays positional.
        if (methodRule && r == 0) {
            if (isIdentifier(c, "self")) {
                params.takesSelf = true;
                continue;
            }
            if (isIdentifier(c, "cls")) continue;
        }
        if (isPunct("/", c)) continue;
        // Two star tokens mean `**name`. One star, with or without a name, makes all following
        // names keyword-only, but only `*name` accepts extra positional arguments.
        if (isPunct("*", c)) {
            if (isPunct("*", c + 1)) params.keywords = true;
            else if (identifier(c + 1)) {
                params.rest = true;
                keywordOnly = true;
            } else keywordOnly = true;
            continue;
        }
        if (const std::string* name = identifier(c)) {
            bool optional = false;
            for (int k = begin; k < end; ++k)
                if (isPunct("=", k) && !isPunct("=", k - 1) && !isPunct("=", k + 1)) {
                    optional = true;
                    break;
                }
            (keywordOnly ? params.keywordOnly : params.positional).push_back({*name, optional});
        }
    }
    return params;
}

// `f(a, k=1, *r)` counts one positional argument, the keyword k and a spread. The second "=" test
// keeps `f(a == b)` positional.
CallArguments PythonOutliner::callArguments(int open) const {
    CallArguments args;
    for (auto [begin, end] : argumentRanges(open)) {
        (void)end;
        if (isPunct("*", begin)) {
            args.spread = true;
        } else if (identifier(begin) && isPunct("=", begin + 1) && !isPunct("=", begin + 2)) {
            args.keywords.push_back(tokens_[begin].text);
        } else {
            ++args.positional;
        }
    }
    return args;
}

void PythonOutliner::collectUses() {
    const auto& keywords = pythonKeywords();
    const int n = static_cast<int>(tokens_.size());
    int i = 0;
    while (i < n) {
        const SourceToken& t = tokens_[i];
        // A name behind a dot belongs to a chain already read or to the result of an expression,
        // as b in `a().b`, so it starts no use.
        if (t.kind != Kind::identifier || skipped_[i] || declared_[i] || isPunct(".", i - 1)) {
            ++i;
            continue;
        }
        // The brackets after super would end the chain there, so `super().save(x)` is joined by
        // hand into super.save. Advancing by 5 stops at the bracket after the method name, and x
        // is still collected.
        if (t.text == "super" && isPunct("(", i + 1) && isPunct(")", i + 2) && isPunct(".", i + 3) && identifier(i + 4)) {
            if (isPunct("(", i + 5)) {
                outline.uses.push_back(
                    {{"super", tokens_[i + 4].text}, t.line, i, FileOutline::UseKind::call, callArguments(i + 5)});
            }
            i += 5;
            continue;
        }
        if (keywords.count(t.text)) {
            ++i;
            continue;
        }
        auto [chain, a] = *dottedName(i);
        // Calls are recorded whatever their first name, so `self.run()` counts while reading
        // `self.x` does not. The empty branches also drop keyword names and assignment targets
        // before "=", and names used as dictionary keys.
        if (isPunct("(", a)) {
            outline.uses.push_back({std::move(chain), t.line, i, FileOutline::UseKind::call, callArguments(a)});
        } else if (t.text == "self" || t.text == "cls") {
        } else if (isPunct("=", a) && !isPunct("=", a + 1)) {
        } else if (isPunct(":", a) && (isPunct("{", i - 1) || isPunct(",", i - 1))) {
        } else {
            outline.uses.push_back({std::move(chain), t.line, i, FileOutline::UseKind::reference, std::nullopt});
        }
        // Resumes right after the chain, not after the call, so `f(g(x))` yields calls of f and g
        // and a reference to x.
        i = a;
    }
}

} // namespace tovak
