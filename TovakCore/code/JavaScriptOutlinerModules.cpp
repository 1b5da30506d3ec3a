// The module pass (imports, exports, require bindings, module.exports) and the alias and
// member-type rules of the definitions pass.
#include "TovakCore/code/JavaScriptOutliner.h"

#include "TovakCore/code/JavaScriptWords.h"
#include "TovakCore/code/PythonOutliner.h"

namespace tovak {

using namespace jswords;
using Kind = SourceToken::Kind;
using Imported = FileOutline::Imported;

// Walks the tokens once and hands each piece of module syntax to the method for its form, passing
// token indexes rather than text. The handlers fill outline.imports and outline.exports, and mark
// tokens in skipped_ and declared_ so that collectUses does not report a binding's own name as a
// use; this pass therefore has to come before that one. A keyword after . or ?. is a property
// name, as in obj.require, and is passed over.
void JavaScriptOutliner::collectModuleSyntax() {
    for (int i = 0; i < count_; ++i) {
        const SourceToken& t = at(i);
        if (t.kind != Kind::identifier || isPunct(".", i - 1) || isPunct("?.", i - 1)) continue;
        const std::string& w = t.text;
        if (w == "import") {
            // import(...) and import.meta are expressions, not statements that bind names.
            if (!isPunct("(", i + 1) && !isPunct(".", i + 1)) importStatement(i);
        } else if (w == "export") {
            exportStatement(i);
        } else if (w == "require") {
            if (isPunct("(", i + 1) && isString(i + 2) && isPunct(")", i + 3)) requireBinding(i);
        } else if (w == "module") {
            if (isPunct(".", i + 1) && identifier(i + 2) && *identifier(i + 2) == "exports") moduleExportsAssignment(i);
        } else if (w == "exports") {
            // A second = at i + 4 means a comparison such as exports.a == b, which exports
            // nothing.
            if (isPunct(".", i + 1) && identifier(i + 2) && isPunct("=", i + 3) && !isPunct("=", i + 4))
                exportsAssignment(at(i + 2).text, i + 4);
        }
    }
}

// Looks for the word from directly followed by a string and returns that string with its token
// index, which callers use as the last token of the statement. A binding that is itself called
// from does not match, because no string follows it. The search gives up at a semicolon or after
// 400 tokens, so a malformed statement cannot pull in a distant one.
std::optional<std::pair<std::string, int>> JavaScriptOutliner::moduleSpecifier(int s) const {
    for (int k = s; k < s + 400 && k < count_; ++k) {
        if (const std::string* w = identifier(k); w && *w == "from" && isString(k + 1))
            return std::make_pair(at(k + 1).text, k + 1);
        if (isPunct(";", k)) return std::nullopt;
    }
    return std::nullopt;
}

// Reads the inside of an import or export brace list, with e the index of the closing brace. Each
// pair holds the name before as and the name after it, or the same name twice: { type A, b as c }
// gives (A, A) and (b, c).
std::vector<std::pair<std::string, std::string>> JavaScriptOutliner::specifierList(int s, int e) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    int k = s;
    while (k < e) {
        // Here type is a modifier if a name follows it. Before as, a comma or the closing brace it
        // is itself the name being listed.
        if (const std::string* w = identifier(k); w && *w == "type")
            if (const std::string* next = identifier(k + 1); next && *next != "as") {
                ++k;
                continue;
            }
        const SourceToken& t = at(k);
        if (t.kind == Kind::identifier || t.kind == Kind::string) {
            const std::string* as = identifier(k + 1);
            if (as && *as == "as" && identifier(k + 2)) pairs.emplace_back(t.text, at(k + 2).text);
            else pairs.emplace_back(t.text, t.text);
            int comma = k + 1;
            while (comma < e && !isPunct(",", comma)) ++comma;
            if (comma >= e) break;
            k = comma + 1;
            continue;
        }
        ++k;
    }
    return pairs;
}

void JavaScriptOutliner::importStatement(int a) {
    if (const std::string* w = identifier(a + 1); w && *w == "type") {
        const std::string* next = identifier(a + 2);
        // A type-only import records nothing. In import type from "m" and import type, { a } from
        // "m", however, type is the default binding, so those two go on.
        if (!isPunct(",", a + 2) && !(next && *next == "from")) return;
    }
    // import "m" runs a module for its side effects and binds no name.
    if (isString(a + 1)) return;
    if (identifier(a + 1) && isPunct("=", a + 2) && identifier(a + 3) && *identifier(a + 3) == "require" &&
        isString(a + 5)) {
        outline.imports.push_back({at(a + 1).text, at(a + 5).text, Imported::namespaceImport()});
        declared_[a + 1] = 1;
        return;
    }
    auto specifier = moduleSpecifier(a + 1);
    if (!specifier) return;
    const std::string& module = specifier->first;
    // The whole statement up to the module string is hidden from collectUses; otherwise the
    // imported names would count as references.
    for (int k = a; k <= specifier->second; ++k) skipped_[k] = 1;
    // c is the token where the * or { part would start. In import A, { b as c } from "m", A is at
    // a + 1 and the comma at a + 2, so c becomes a + 3, the brace. The result is A as the default
    // import and c as the named import b.
    int c = a + 1;
    if (const std::string* w = identifier(a + 1); w && (*w != "from" || isPunct(",", a + 2))) {
        outline.imports.push_back({*w, module, Imported::defaultImport()});
        c = isPunct(",", a + 2) ? a + 3 : a + 2;
    }
    if (isPunct("*", c)) {
        const std::string* as = identifier(c + 1);
        if (as && *as == "as" && identifier(c + 2)) {
            outline.imports.push_back({at(c + 2).text, module, Imported::namespaceImport()});
            return;
        }
    }
    if (isPunct("{", c) && partner_[c] > c) {
        // { default as X } means the same as a default import X, so it is recorded as one.
        for (auto& [name, local] : specifierList(c + 1, partner_[c]))
            outline.imports.push_back(
                {local, module, name == "default" ? Imported::defaultImport() : Imported::named(name)});
    }
}

// Records what an export statement exposes: a brace list, a star, or a default or declared name.
// An entry holds the exported name, the name it stands for, the source module if there is one, and
// a flag that is true for the star forms. For export { a as b } from "m" that is b, a, m and
// false.
void JavaScriptOutliner::exportStatement(int a) {
    if (isPunct("{", a + 1) && partner_[a + 1] > a + 1) {
        int w = partner_[a + 1];
        auto pairs = specifierList(a + 2, w);
        std::optional<std::string> module;
        if (const std::string* from = identifier(w + 1); from && *from == "from" && isString(w + 2))
            module = at(w + 2).text;
        // Without a from clause the statement's marked part ends at the closing brace, so tokens
        // after it stay visible to collectUses.
        int last = module ? w + 2 : w;
        for (int k = a; k <= last; ++k) skipped_[k] = 1;
        for (auto& [name, alias] : pairs) outline.exports.push_back({alias, name, module, false});
        return;
    }
    if (isPunct("*", a + 1)) {
        auto specifier = moduleSpecifier(a + 1);
        if (!specifier) return;
        for (int k = a; k <= specifier->second; ++k) skipped_[k] = 1;
        const std::string* as = identifier(a + 2);
        if (as && *as == "as" && identifier(a + 3))
            outline.exports.push_back({at(a + 3).text, std::nullopt, specifier->first, true});
        else outline.exports.push_back({"*", std::nullopt, specifier->first, true});
        return;
    }
    const std::string* w = identifier(a + 1);
    if (!w) return;
    if (*w == "default") {
        const std::string* u = identifier(a + 2);
        if (!u || *u == "function" || *u == "class" || *u == "async" || *u == "new") return;
        // Only a bare name such as export default foo; can be tied to a definition. After export
        // default foo(1) the name is a call, which is left for collectUses to report.
        if (!endsStatement(a + 3)) return;
        outline.exports.push_back({"default", *u, std::nullopt, false});
        skipped_[a + 2] = 1;
    } else if (*w == "function" || *w == "class" || *w == "abstract") {
        const std::string* second = identifier(a + 2);
        // The name sits one token further on in function* name and abstract class Name.
        int t = (isPunct("*", a + 2) || (second && *second == "class")) ? a + 3 : a + 2;
        if (const std::string* name = identifier(t)) outline.exports.push_back({*name, *name, std::nullopt, false});
    } else if (*w == "async") {
        const std::string* f = identifier(a + 2);
        if (!f || *f != "function") return;
        const std::string* name = identifier(a + 3);
        // In async function* name the star is at a + 3, so the name is at a + 4.
        if (!name) name = identifier(a + 4);
        if (name) outline.exports.push_back({*name, *name, std::nullopt, false});
    } else if (isVariableWord(*w)) {
        if (const std::string* name = identifier(a + 2)) outline.exports.push_back({*name, *name, std::nullopt, false});
    }
}

// Works backwards from the require token at r to find what receives the module. const x =
// require("m") gives a namespace import x, and const x = require("m").y gives x as the named
// import y. If no = stands directly before require, nothing is recorded.
void JavaScriptOutliner::requireBinding(int r) {
    const std::string& module = at(r + 2).text;
    if (!isPunct("=", r - 1)) return;
    const std::string* property = isPunct(".", r + 4) ? identifier(r + 5) : nullptr;
    const std::string* local = identifier(r - 2);
    const std::string* word = identifier(r - 3);
    if (local && word && isVariableWord(*word)) {
        outline.imports.push_back(
            {*local, module, property ? Imported::named(*property) : Imported::namespaceImport()});
        declared_[r - 2] = 1;
        return;
    }
    if (isPunct("}", r - 2) && partner_[r - 2] >= 0) {
        // Here r - 1 is the = and r - 2 the closing brace. const { a: b } = require("m") records b
        // as the named import a.
        for (auto& [key, name] : destructuredNames(partner_[r - 2] + 1, r - 2))
            outline.imports.push_back({name, module, Imported::named(key)});
    }
}

// Returns key and local name for the entries of an object pattern between s and e, and marks the
// local names in declared_. For a: b = f(1, 2), c the pairs are (a, b) and (c, c).
std::vector<std::pair<std::string, std::string>> JavaScriptOutliner::destructuredNames(int s, int e) {
    std::vector<std::pair<std::string, std::string>> pairs;
    int k = s;
    while (k < e) {
        if (!identifier(k)) {
            ++k;
            continue;
        }
        int search;
        if (isPunct(":", k + 1) && identifier(k + 2)) {
            pairs.emplace_back(at(k).text, at(k + 2).text);
            declared_[k + 2] = 1;
            search = k + 3;
        } else {
            pairs.emplace_back(at(k).text, at(k).text);
            declared_[k] = 1;
            search = k + 1;
        }
        // Moves to the comma that ends this entry. Depth keeps commas inside a default value from
        // counting: in b = f(1, 2) the inner comma is seen at depth 1 and ignored.
        int depth = 0;
        int next = -1;
        for (int j = search; j < e; ++j) {
            const SourceToken& t = at(j);
            if (t.kind != Kind::punct || t.text.size() != 1) continue;
            char c = t.text[0];
            if (c == '(' || c == '[' || c == '{') ++depth;
            else if (c == ')' || c == ']' || c == '}') --depth;
            else if (c == ',' && depth == 0) {
                next = j + 1;
                break;
            }
        }
        if (next < 0) break;
        k = next;
    }
    return pairs;
}

// x is the token module, so the = or the next dot is at x + 3 and the assigned value at x + 4. A
// named property goes to exportsAssignment, an object literal exports its properties, a plain name
// becomes the default export, and require("m") becomes a star export of m.
void JavaScriptOutliner::moduleExportsAssignment(int x) {
    if (isPunct(".", x + 3) && identifier(x + 4) && isPunct("=", x + 5) && !isPunct("=", x + 6)) {
        exportsAssignment(at(x + 4).text, x + 6);
        return;
    }
    if (!isPunct("=", x + 3) || isPunct("=", x + 4)) return;
    if (isPunct("{", x + 4) && partner_[x + 4] > x + 4) {
        const int e = partner_[x + 4];
        objectNames_[x + 4] = std::string();
        for (int k = x + 5; k < e; ++k) {
            const SourceToken& t = at(k);
            // A name directly after { or a comma is in property position. { a, b: c, d() {} }
            // exports a as a, b as c and d as d. Tokens that merely name an exported value are
            // skipped, while other values stay visible to collectUses.
            if (t.kind == Kind::identifier && (isPunct("{", k - 1) || isPunct(",", k - 1))) {
                if (isPunct(",", k + 1) || k + 1 == e) {
                    outline.exports.push_back({t.text, t.text, std::nullopt, false});
                    skipped_[k] = 1;
                } else if (isPunct(":", k + 1) && identifier(k + 2) && (isPunct(",", k + 3) || k + 3 == e)) {
                    outline.exports.push_back({t.text, at(k + 2).text, std::nullopt, false});
                    skipped_[k] = 1;
                    skipped_[k + 2] = 1;
                } else {
                    // An accessor or an async or generator method exports its own name, not the
                    // word before it: { get x() {}, async *y() {} }.
                    int n = k;
                    // A modifier counts only if a name, or a star and a name, follows it. In {
                    // get() {} } the loop does not move, and get itself is exported.
                    while (n + 1 < e && isMethodModifier(at(n).text) &&
                           (identifier(n + 1) || (isPunct("*", n + 1) && identifier(n + 2))))
                        n = identifier(n + 1) ? n + 1 : n + 2;
                    outline.exports.push_back({at(n).text, at(n).text, std::nullopt, false});
                }
                continue;
            }
            if (isPunct("*", k) && identifier(k + 1) && (isPunct("{", k - 1) || isPunct(",", k - 1))) {
                outline.exports.push_back({at(k + 1).text, at(k + 1).text, std::nullopt, false});
                ++k;
                continue;
            }
            // Jumping over bracketed values keeps the loop at the top level, so names after commas
            // in nested objects, argument lists or arrays are not taken for exports.
            if (t.kind == Kind::punct && (t.text == "(" || t.text == "[" || t.text == "{") && partner_[k] > k)
                k = partner_[k];
        }
        return;
    }
    if (const std::string* v = identifier(x + 4)) {
        if (endsStatement(x + 5)) {
            outline.exports.push_back({"default", *v, std::nullopt, false});
            skipped_[x + 4] = 1;
            return;
        }
        if (*v == "require" && isString(x + 6))
            outline.exports.push_back({"*", std::nullopt, at(x + 6).text, true});
    }
}

// Records one exported property whose value starts at v. exports.f = g; maps f to g and skips g.
// Any other value, such as a function or a call, maps f to itself.
void JavaScriptOutliner::exportsAssignment(const std::string& name, int v) {
    const std::string* value = identifier(v);
    if (value && *value != "function" && *value != "async" && endsStatement(v + 1)) {
        outline.exports.push_back({name, *value, std::nullopt, false});
        skipped_[v] = 1;
        return;
    }
    outline.exports.push_back({name, name, std::nullopt, false});
}

// Finds the innermost class whose body holds the token. Of the enclosing bodies the one starting
// last wins: with bodies starting at 10 and 40 around token 50, it is the second. The class must
// already be in outline.definitions.
std::optional<std::string> JavaScriptOutliner::enclosingClassName(int index) const {
    const FileOutline::Definition* best = nullptr;
    for (const auto& d : outline.definitions)
        if (d.symbol.kind == CodeSymbol::Kind::class_ && d.body.contains(index) &&
            (!best || d.body.lower >= best->body.lower))
            best = &d;
    if (!best) return std::nullopt;
    return best->symbol.name;
}

// Records what a field or variable stands for, so that later uses can be traced to a definition.
// For this.repo = new db.Repo() inside class A, memberTypes[A][repo] becomes db, Repo. Variables
// go to outline.aliases with a flag that is true when the variable holds an instance or call
// result rather than the target itself.
void JavaScriptOutliner::bindingAlias(int a) {
    const std::string& w = at(a).text;
    if (w == "this") {
        if (isPunct(".", a + 1) && identifier(a + 2) && isPunct("=", a + 3) && !isPunct("=", a + 4) &&
            identifier(a + 4) && *identifier(a + 4) == "new")
            if (auto chain = memberChain(a + 5); chain && isPunct("(", chain->second))
                if (auto cls = enclosingClassName(a)) outline.memberTypes[*cls][at(a + 2).text] = chain->first;
        return;
    }
    if (!isVariableWord(w)) return;

    if (isPunct("{", a + 1) && partner_[a + 1] > a + 1 && isPunct("=", partner_[a + 1] + 1)) {
        const int p = partner_[a + 1];
        auto chain = memberChain(p + 2);
        // const { a: b } = x.y; makes b an alias of x, y, a. Values from require belong to
        // requireBinding.
        if (chain && !(chain->first.size() == 1 && chain->first[0] == "require") && *identifier(p + 2) != "await" &&
            endsStatement(chain->second)) {
            for (auto& [key, local] : destructuredNames(a + 2, p)) {
                TypeChain target = chain->first;
                target.push_back(key);
                outline.aliases.push_back({local, std::move(target), false, a});
            }
            for (int k = p + 2; k < chain->second; ++k) skipped_[k] = 1;
        }
        return;
    }

    const std::string* name = identifier(a + 1);
    if (!name) return;
    int e = a + 2;
    // An annotation starting with an uppercase letter settles the type, and the initialiser is not
    // examined. Otherwise, as in const x: string = y.z, the loop moves e to the = so that the
    // value can be read. A semicolon or a new line ends the search.
    if (isPunct(":", a + 2)) {
        int last = a + 3;
        TypeChain type = dottedChain(a + 3, &last);
        int k = type.empty() ? a + 3 : last;
        for (; k < count_; ++k) {
            if (isPunct("=", k) || isPunct(";", k)) break;
            if (k != a + 3 && at(k).firstOnLine) break;
        }
        e = k;
        if (!type.empty() && beginsWithUppercase(type.front())) {
            outline.aliases.push_back({*name, std::move(type), true, a});
            declared_[a + 1] = 1;
            return;
        }
    }
    if (!isPunct("=", e)) return;
    int v = e + 1;
    if (isPunct("=", v)) return;
    if (const std::string* x = identifier(v); x && *x == "await") return;
    bool constructed = false;
    if (const std::string* x = identifier(v); x && *x == "new") {
        constructed = true;
        ++v;
    }
    auto chain = memberChain(v);
    if (!chain) return;
    TypeChain target = chain->first;
    const int q = chain->second;
    if (target.size() == 1 && target[0] == "require") return;
    if (target[0] == "function" || target[0] == "async" || target[0] == "class") return;
    bool call = false;
    int h = q;
    if (isPunct("(", q) && partner_[q] > q) {
        call = true;
        h = partner_[q] + 1;
    }
    // The value must end right after the chain or its call. In const x = a.b + 1 the plus sign
    // follows, so no alias is made.
    if (!(h >= count_ || isPunct(";", h) || isPunct(",", h) || isFirstOnLine(h))) return;
    if (call) {
        // bind returns the same function with its receiver fixed, so const f = a.b.bind(c) is an
        // alias of a.b. Any other call, such as make(), sets constructed.
        if (target.size() > 1 && target.back() == "bind") target.pop_back();
        else constructed = true;
    }
    outline.aliases.push_back({*name, std::move(target), constructed, a});
    // A plain alias has used up its chain. A constructed one keeps its tokens visible, because
    // collectUses still has to record the call.
    if (!constructed)
        for (int k = v; k < q; ++k) skipped_[k] = 1;
    declared_[a + 1] = 1;
}

// Keeps a field's annotated type only if it starts with an uppercase letter, so string or number
// adds no entry.
void JavaScriptOutliner::typedField(const std::string& className, const std::string& member, int colon) {
    TypeChain type = dottedChain(colon + 1);
    if (!type.empty() && beginsWithUppercase(type.front())) outline.memberTypes[className][member] = std::move(type);
}

// Handles constructor parameters that also declare fields. In private readonly repo: Repo, n moves
// past both modifiers to repo, and the type is read from n + 2. A parameter without a modifier
// declares no field and is ignored.
void JavaScriptOutliner::constructorProperties(int s, int e, const std::string& className) {
    for (int k = s; k < e; ++k) {
        const std::string* w = identifier(k);
        if (!w || !isPropertyModifier(*w)) continue;
        int n = k + 1;
        while (identifier(n) && isPropertyModifier(*identifier(n))) ++n;
        if (identifier(n) && isPunct(":", n + 1)) {
            TypeChain type = dottedChain(n + 2);
            if (!type.empty()) outline.memberTypes[className][at(n).text] = std::move(type);
            declared_[n] = 1;
        }
        k = n;
    }
}

} // namespace tovak
