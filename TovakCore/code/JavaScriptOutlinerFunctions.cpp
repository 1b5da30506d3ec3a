// Functions and arrow functions of the definitions pass, and the procedures that name them from
// what stands before them.
#include "TovakCore/code/JavaScriptOutliner.h"

#include "TovakCore/code/JavaScriptWords.h"

#include <algorithm>

namespace tovak {

using namespace jswords;
using Kind = SourceToken::Kind;

namespace {

bool isContinuationMark(const SourceToken& t) {
    return t.kind == Kind::punct && oneOf(t.text, {".", "?.", "?", ":", "+", "-", "*", "/", "&", "|", "=", "(", ",",
                                                   "=>", "<", ">", "!"});
}

} // namespace

std::optional<std::string> JavaScriptOutliner::enclosingName(const ContextStack& contexts) {
    if (contexts.empty()) return std::nullopt;
    const Context& c = contexts.back().context;
    if (c.kind == Context::Kind::classBody || c.kind == Context::Kind::object) return c.name;
    return std::nullopt;
}

void JavaScriptOutliner::functionDefinition(int a, const ContextStack& contexts) {
    int h = a + 1;
    if (isPunct("*", h)) h = a + 2;
    std::optional<Naming> naming;
    if (const std::string* name = identifier(h)) {
        naming = Naming{*name, std::nullopt, h, false};
        ++h;
    } else {
        naming = assignedName(a, contexts);
    }
    if (isPunct("<", h))
        if (int k = closingAngle(h, 39); k >= 0) h = k + 1;
    if (!isPunct("(", h) || partner_[h] <= h) return;
    auto brace = bodyBrace(partner_[h] + 1);
    if (!brace) return;
    bool wrapped = false;
    if (!naming) {
        naming = unassignedName(a, wrapped);
        if (!naming) return;
    }
    const int close = partner_[*brace];
    FileOutline::Definition def;
    def.symbol.path = path_;
    def.symbol.name = naming->name;
    def.symbol.container = naming->container;
    def.symbol.kind = naming->method ? CodeSymbol::Kind::method : CodeSymbol::Kind::function;
    def.symbol.line = lineOf(naming->nameIndex);
    def.symbol.endLine = lineOf(std::min(lastIndex(), close));
    def.body = {a, close};
    if (!wrapped) def.parameters = parameters(h);
    std::string name = naming->name;
    addDefinition(std::move(def));
    declared_[naming->nameIndex] = 1;

    auto word = [&](int i, std::string_view w) {
        const std::string* s = identifier(i);
        return s && *s == w;
    };
    if ((word(a - 1, "default") || word(a - 2, "default")) && (word(a - 2, "export") || word(a - 3, "export")) &&
        name != "default")
        outline.exports.push_back({"default", name, std::nullopt, false});
}

void JavaScriptOutliner::arrowFunction(int i, const ContextStack& contexts) {
    int d = -1;
    if (isPunct(")", i - 1) && partner_[i - 1] >= 0) {
        d = partner_[i - 1];
    } else if (identifier(i - 1) && !isPunct(":", i - 2)) {
        d = i - 1;
    } else {
        for (int k = i - 1; k >= 0 && k >= i - 30; --k)
            if (isPunct(")", k) && isPunct(":", k + 1)) {
                d = partner_[k];
                break;
            }
        if (d < 0) return;
    }
    if (isPunct(">", d - 1)) {
        int depth = 0;
        for (int k = d - 1; k >= 0 && k >= d - 1 - 40; --k) {
            if (isPunct(">", k)) ++depth;
            else if (isPunct("<", k) && --depth == 0) {
                d = k;
                break;
            }
        }
    }
    int g;
    if (isPunct("{", i + 1) && partner_[i + 1] > i) g = partner_[i + 1];
    else g = expressionEnd(i + 1);
    if (g <= i) return;

    bool wrapped = false;
    std::optional<Naming> naming = assignedName(d, contexts);
    if (!naming) {
        naming = unassignedName(d, wrapped);
        if (!naming) return;
    }
    FileOutline::Definition def;
    def.symbol.path = path_;
    def.symbol.name = naming->name;
    def.symbol.container = naming->container;
    def.symbol.kind = naming->method ? CodeSymbol::Kind::method : CodeSymbol::Kind::function;
    def.symbol.line = lineOf(naming->nameIndex);
    def.symbol.endLine = lineOf(std::min(lastIndex(), g));
    def.body = {d, g};
    if (!wrapped) {
        int open = -1;
        for (int k = d; k < i; ++k)
            if (isPunct("(", k)) {
                open = k;
                break;
            }
        if (open >= 0 && partner_[open] >= 0 && partner_[open] < i) {
            def.parameters = parameters(open);
        } else {
            CodeParameters single;
            if (const std::string* p = identifier(i - 1)) single.positional.push_back({*p, false});
            def.parameters = std::move(single);
        }
    }
    const int nameIndex = naming->nameIndex;
    addDefinition(std::move(def));
    declared_[nameIndex] = 1;
}

std::optional<JavaScriptOutliner::Naming> JavaScriptOutliner::assignedName(int s, const ContextStack& contexts) const {
    int k = s - 1;
    if (const std::string* w = identifier(k); w && *w == "async") k = s - 2;
    if (const std::string* w = identifier(k); w && *w == "default")
        if (const std::string* e = identifier(k - 1); e && *e == "export") return Naming{"default", std::nullopt, k, false};
    if (k < 0 || k >= count_ || tokens_[k].kind != Kind::punct) return std::nullopt;
    const std::string& p = tokens_[k].text;
    if (p == "=") {
        int m = k - 1;
        // After "=>" the word before "=" is a function type's result (f: () => void = ...), no name.
        if (!(identifier(m) && !isPunct(":", k - 2) && !isPunct("=>", k - 2))) {
            // A type annotation may stand between the name and "=" (const f: Handler<T> = ...).
            bool declaration = false;
            for (int c = m; c >= 0 && c >= m - 30; --c) {
                if (!isPunct(":", c)) continue;
                const std::string* word = identifier(c - 2);
                if (identifier(c - 1) && word && isVariableWord(*word)) {
                    m = c - 1;
                    declaration = true;
                }
                break;
            }
            if (!declaration) {
                // A one-word type outside a declaration: a typed class field (handler: Handler = ...)
                // is named by the field, not by its type.
                if (identifier(m) && isPunct(":", m - 1) && identifier(m - 2) && !isPunct("=>", k - 2)) m = m - 2;
                else return std::nullopt;
            }
        }
        const std::string* name = identifier(m);
        if (!name) return std::nullopt;
        // `type Handler = (e: E) => void` declares a function type, not a function.
        if (const std::string* before = identifier(m - 1); before && *before == "type") return std::nullopt;
        Naming naming{*name, std::nullopt, m, false};
        if (isPunct(".", m - 1) && identifier(m - 2)) {
            const std::string& o = tokens_[m - 2].text;
            if (o == "exports") {
            } else if (o == "prototype" && identifier(m - 4)) {
                naming.container = tokens_[m - 4].text;
                naming.method = true;
            } else if (o == "this") {
                naming.container = enclosingName(contexts);
                naming.method = true;
            } else if (o != "prototype") {
                naming.container = o;
                naming.method = true;
            } else {
                naming.container = o;
                naming.method = true;
            }
        } else if (!contexts.empty() && contexts.back().context.kind == Context::Kind::classBody) {
            naming.container = contexts.back().context.name;
            naming.method = true;
        }
        return naming;
    }
    if (p == ":") {
        std::string key;
        if (const std::string* w = identifier(k - 1)) key = *w;
        else if (isString(k - 1)) key = tokens_[k - 1].text;
        else return std::nullopt;
        if (!(isPunct("{", k - 2) || isPunct(",", k - 2) || isFirstOnLine(k - 1))) return std::nullopt;
        // Only a key directly inside an object literal names a function: a typed parameter
        // (f(project: (v) => R)), a class field's type or an interface member is a function type.
        if (contexts.empty() || contexts.back().context.kind != Context::Kind::object ||
            opener_[k - 1] != partner_[contexts.back().end])
            return std::nullopt;
        Naming naming{key, enclosingName(contexts), k - 1, false};
        naming.method = naming.container.has_value();
        return naming;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, int>> JavaScriptOutliner::wrappedName(int s) const {
    int k = s - 1;
    if (const std::string* w = identifier(k); w && *w == "async") k = s - 2;
    if (!isPunct("(", k) || !identifier(k - 1)) return std::nullopt;
    int j = k - 2;
    while (isPunct(".", j) && identifier(j - 1)) j -= 2;
    const std::string* word = identifier(j - 2);
    if (isPunct("=", j) && identifier(j - 1) && word && isVariableWord(*word))
        return std::make_pair(tokens_[j - 1].text, j - 1);
    return std::nullopt;
}

std::optional<JavaScriptOutliner::Naming> JavaScriptOutliner::unassignedName(int s, bool& wrapped) const {
    if (auto w = wrappedName(s)) {
        wrapped = true;
        return Naming{w->first, std::nullopt, w->second, false};
    }
    if (insideDefinition(s)) return std::nullopt;
    auto callback = callbackName(s);
    if (!callback) return std::nullopt;
    return Naming{*callback, std::nullopt, s, false};
}

std::optional<std::string> JavaScriptOutliner::callbackName(int s) const {
    int k = s - 1;
    while (k >= 0) {
        const SourceToken& t = tokens_[k];
        if (t.kind == Kind::punct) {
            if ((t.text == ")" || t.text == "]" || t.text == "}") && partner_[k] >= 0) {
                k = partner_[k] - 1;
                continue;
            }
            if (t.text == "(" && partner_[k] > s) {
                TypeChain chain;
                int j = k - 1;
                if (identifier(j)) {
                    chain.push_back(tokens_[j].text);
                    while ((isPunct(".", j - 1) || isPunct("?.", j - 1)) && identifier(j - 2)) {
                        chain.push_back(tokens_[j - 2].text);
                        j -= 2;
                    }
                }
                if (chain.empty()) return std::nullopt;
                std::reverse(chain.begin(), chain.end());
                if (chain.front() != "this" && isReservedWord(chain.front())) return std::nullopt;
                std::string name;
                for (size_t c = 0; c < chain.size(); ++c) {
                    if (c) name += ".";
                    name += chain[c];
                }
                if (isString(k + 1) && !tokens_[k + 1].text.empty()) name += "(\"" + tokens_[k + 1].text + "\")";
                else name += "(…) 回调";
                return name;
            }
            if (t.text == "{" || t.text == ";" || t.text == "[") return std::nullopt;
        }
        --k;
    }
    return std::nullopt;
}

int JavaScriptOutliner::expressionEnd(int s) const {
    int k = s;
    while (k < count_) {
        const SourceToken& t = tokens_[k];
        if (t.kind == Kind::punct && (t.text == "(" || t.text == "[" || t.text == "{") && partner_[k] > k) {
            k = partner_[k] + 1;
            if (k >= count_) return lastIndex();
            continue;
        }
        if (t.kind == Kind::punct &&
            (t.text == ")" || t.text == "]" || t.text == "}" || t.text == "," || t.text == ";"))
            return k - 1;
        if (k > s && t.firstOnLine) {
            if (!isContinuationMark(tokens_[k - 1]) && !isContinuationMark(t)) return k - 1;
        }
        ++k;
    }
    return lastIndex();
}

} // namespace tovak
