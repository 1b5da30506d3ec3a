// Functions and arrow functions of the definitions pass, and the procedures that name them from
// what stands before them.
#include "TovakCore/code/JavaScriptOutliner.h"

#include "TovakCore/code/JavaScriptWords.h"

#include <algorithm>

namespace tovak {

using namespace jswords;
using Kind = SourceToken::Kind;

namespace {

// These marks leave an expression or type unfinished at a line end, or carry it on at a line
// start. Callers test both the last token of one line and the first token of the next.
bool isContinuationMark(const SourceToken& t) {
    return t.kind == Kind::punct && oneOf(t.text, {".", "?.", "?", ":", "+", "-", "*", "/", "&", "|", "=", "(", ",",
                                                   "=>", "<", ">", "!"});
}

} // namespace

// Looks at the innermost brace alone: directly inside a block there is no name, even when a class
// surrounds that block.
std::optional<std::string> JavaScriptOutliner::enclosingName(const ContextStack& contexts) {
    if (contexts.empty()) return std::nullopt;
    const Context& c = contexts.back().context;
    if (c.kind == Context::Kind::classBody || c.kind == Context::Kind::object) return c.name;
    return std::nullopt;
}

// Names are tried in order: the function's own, then the one it is assigned to, then the wrapper
// or callback it is passed to. The last is tried only once a body is found, so a signature without
// one costs no search.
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
    // Steps over type parameters, as in "function f<T>(x: T) {", to reach the parameter list.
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
    // The body begins at the "function" keyword, so a callback in a parameter's default also
    // counts as inside this definition.
    def.body = {a, close};
    // In "const f = debounce(function (a) { ... })" the name f stands for what the wrapper
    // returns, whose parameters may differ, so none are recorded.
    if (!wrapped) def.parameters = parameters(h);
    std::string name = naming->name;
    addDefinition(std::move(def));
    declared_[naming->nameIndex] = 1;

    auto word = [&](int i, std::string_view w) {
        const std::string* s = identifier(i);
        return s && *s == w;
    };
    // The second test of each pair allows for "async" between "default" and "function". A nameless
    // function is already called "default" by assignedName() and needs no export entry pointing to
    // itself.
    if ((word(a - 1, "default") || word(a - 2, "default")) && (word(a - 2, "export") || word(a - 3, "export")) &&
        name != "default")
        outline.exports.push_back({"default", name, std::nullopt, false});
}

// Works outward from the "=>": d becomes the first token of the function, just after whatever
// names it, and g the last token of its body.
void JavaScriptOutliner::arrowFunction(int i, const ContextStack& contexts) {
    int d = -1;
    // The annotation must be tried first: in "(a): T => a" the word before the arrow is T, which
    // the last branch would take for a bare parameter.
    if (auto close = returnAnnotationClose(i)) {
        d = partner_[*close];
    } else if (isPunct(")", i - 1) && partner_[i - 1] >= 0) {
        d = partner_[i - 1];
    } else if (identifier(i - 1)) {
        d = i - 1;
    } else {
        return;
    }
    // For "const f = <T>(x: T) => x" d moves back from "(" to "<", so that the token before d is
    // the "=" the naming procedures look for.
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
    bool wrapped = false;
    std::optional<Naming> naming = assignedName(d, contexts);
    if (!naming) {
        naming = unassignedName(d, wrapped);
        if (!naming) return;
    }
    int g;
    // A brace right after the arrow is a block, so its partner is the end; any other body is an
    // expression and ends where expressionEnd() says.
    if (isPunct("{", i + 1) && partner_[i + 1] > i) g = partner_[i + 1];
    else g = expressionEnd(i + 1);
    // An arrow with nothing after it, as in "(a) => )", gives g == i and is no function.
    if (g <= i) return;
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
            // A bare parameter, as in "x => x + 1", cannot have a default without parentheses, so
            // it is recorded as required.
            if (const std::string* p = identifier(i - 1)) single.positional.push_back({*p, false});
            def.parameters = std::move(single);
        }
    }
    const int nameIndex = naming->nameIndex;
    addDefinition(std::move(def));
    declared_[nameIndex] = 1;
}

// Reads the tokens just before s, the function's first token, for a name given by "export
// default", by "=" or by an object key. The index in the result is that of the naming token, which
// supplies the definition's line.
std::optional<JavaScriptOutliner::Naming> JavaScriptOutliner::assignedName(int s, const ContextStack& contexts) const {
    int k = s - 1;
    // For an async arrow s is the token after "async", so the word has to be stepped over to see
    // what stands before it.
    if (const std::string* w = identifier(k); w && *w == "async") k = s - 2;
    if (const std::string* w = identifier(k); w && *w == "default")
        if (const std::string* e = identifier(k - 1); e && *e == "export") return Naming{"default", std::nullopt, k, false};
    if (k < 0 || k >= count_ || at(k).kind != Kind::punct) return std::nullopt;
    const std::string& p = at(k).text;
    if (p == "=") {
        int m = k - 1;
        // The annotated forms are tried first because the token before "=" is then part of the
        // type: in "const f: Handler = ..." it is Handler, not f.
        if (auto declared = annotatedName(k)) {
            // A declared variable's type annotation stands between its name and "=" (const f:
            // Handler<T> = ..., const Btn: React.FC = ..., const g: typeof f = ...).
            m = *declared;
        } else if (auto field = typedFieldName(k, contexts)) {
            m = *field;
        } else if (!(identifier(m) && !isPunct(":", k - 2) && !isPunct("=>", k - 2))) {
            // After "=>" the word before "=" is a function type's result (f: () => void = ...), no name.
            return std::nullopt;
        }
        const std::string* name = identifier(m);
        if (!name) return std::nullopt;
        // `type Handler = (e: E) => void` declares a function type, not a function.
        if (const std::string* before = identifier(m - 1); before && *before == "type") return std::nullopt;
        Naming naming{*name, std::nullopt, m, false};
        if (isPunct(".", m - 1) && identifier(m - 2)) {
            const std::string& o = at(m - 2).text;
            // "exports.load = ..." makes a plain function without a container; exports is not an
            // owner as api is in "api.load = ...".
            if (o == "exports") {
            } else if (o == "prototype" && identifier(m - 4)) {
                naming.container = at(m - 4).text;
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
            // A class field that holds a function, such as "onClick = () => {}", counts as a
            // method of the class.
            naming.container = contexts.back().context.name;
            naming.method = true;
        }
        return naming;
    }
    if (p == ":") {
        std::string key;
        if (const std::string* w = identifier(k - 1)) key = *w;
        else if (isString(k - 1)) key = at(k - 1).text;
        else return std::nullopt;
        // The key must begin a property. In "a ? b : () => c" the word before ":" follows a "?"
        // and is rejected, unless it starts its line; the context test below is the second guard.
        if (!(isPunct("{", k - 2) || isPunct(",", k - 2) || isFirstOnLine(k - 1))) return std::nullopt;
        // Only a key directly inside an object literal names a function: a typed parameter
        // (f(project: (v) => R)), a class field's type or an interface member is a function type.
        if (contexts.empty() || contexts.back().context.kind != Context::Kind::object ||
            opener_[k - 1] != partner_[contexts.back().end])
            return std::nullopt;
        Naming naming{key, enclosingName(contexts), k - 1, false};
        // A key in a named object is a method of that object; in an unnamed one it stays a plain
        // function.
        naming.method = naming.container.has_value();
        return naming;
    }
    return std::nullopt;
}

bool JavaScriptOutliner::isTypeOperator(int i) const {
    const std::string* w = identifier(i);
    return w && (*w == "typeof" || *w == "keyof");
}

// For "const f: Handler<T> = ..." the walk passes ">", T, "<" and Handler, meets the ":" and
// returns the index of f. It gives up after 60 tokens.
std::optional<int> JavaScriptOutliner::annotatedName(int equals) const {
    // Back over the type to its ":", never past the statement: a ";", another "=", a bracket left
    // open or a line break that no operator continues ends the search.
    for (int c = equals - 1; c >= 0 && c >= equals - 60; --c) {
        const SourceToken& t = at(c);
        if (t.kind == Kind::punct) {
            const std::string& p = t.text;
            if ((p == ")" || p == "]" || p == "}") && partner_[c] >= 0 && partner_[c] < c) {
                // Jumping the pair hides the colons inside an object type such as { a: T }, which
                // would otherwise end the search too early.
                c = partner_[c];
            } else if (p == ":") {
                const std::string* word = identifier(c - 2);
                if (identifier(c - 1) && word && isVariableWord(*word)) return c - 1;
                return std::nullopt;
            } else if (!oneOf(p, {".", "<", ">", "|", "&", ",", "[", "]", "?", "=>"})) {
                return std::nullopt;
            }
        }
        // After a jump t is still the closer while c is already at the opener, so for a type
        // spread over several lines it is the token before the whole pair that decides.
        if (t.firstOnLine && c > 0 && !isContinuationMark(at(c - 1)) && !isContinuationMark(t)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> JavaScriptOutliner::typedFieldName(int equals, const ContextStack& contexts) const {
    // A typed field outside a declaration (handler: Handler = ..., onClick: typeof f = ...) is
    // named by the field, not by its type; a dotted type (btn: React.FC = ...) only in a class body,
    // where it cannot be an assignment to a member.
    int j = equals - 1;
    // Accepts just a plain or dotted type name, with an optional operator word before it. After
    // "=>" the name is the result of a function type, so the search stops.
    if (!identifier(j) || isPunct("=>", j - 1)) return std::nullopt;
    bool dotted = false;
    // In "btn: React.FC = ..." j moves from FC back to React, which puts the ":" at j - 1 and the
    // field name at j - 2.
    while (isPunct(".", j - 1) && identifier(j - 2)) {
        j -= 2;
        dotted = true;
    }
    if (isTypeOperator(j - 1)) --j;
    if (!isPunct(":", j - 1) || !identifier(j - 2)) return std::nullopt;
    if (dotted && (contexts.empty() || contexts.back().context.kind != Context::Kind::classBody)) return std::nullopt;
    return j - 2;
}

std::optional<int> JavaScriptOutliner::returnAnnotationClose(int arrow) const {
    // (a): React.JSX.Element =>, (): T | undefined =>, (): { a: number } =>, (): Promise<T[]> =>:
    // back over the type to a ":" right after the parameters' ")".
    int angles = 0;
    // For "(): Promise<T[]> =>" the walk counts ">", jumps "[]", uncounts at "<", passes Promise
    // and meets ":" with ")" before it; that ")" is returned.
    for (int c = arrow - 1; c >= 0 && c >= arrow - 60; --c) {
        const SourceToken& t = at(c);
        if (t.kind != Kind::punct) continue;
        const std::string& p = t.text;
        if (p == ":") {
            // In "{ key: x => x }" the token before ":" is key and not a ")", so there is no
            // annotation and x is left to be read as a bare parameter.
            if (angles == 0 && isPunct(")", c - 1) && partner_[c - 1] >= 0 && partner_[c - 1] < c - 1) return c - 1;
            return std::nullopt;
        }
        if ((p == ")" || p == "]" || p == "}") && partner_[c] >= 0 && partner_[c] < c) {
            c = partner_[c];
        } else if (p == ">") {
            ++angles;
        } else if (p == "<") {
            if (--angles < 0) return std::nullopt;
        } else if (p == "," ) {
            // Outside angle brackets a comma separates arguments or properties, so the type cannot
            // reach further back.
            if (angles == 0) return std::nullopt;
        } else if (!oneOf(p, {".", "|", "&", "?", "[", "]"})) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Finds Button in "const Button = React.memo((props) => ...)": from the "(" it goes back over
// memo, "." and React to the "=". The function must be the first argument, since the "(" has to
// stand directly before it or its "async".
std::optional<std::pair<std::string, int>> JavaScriptOutliner::wrappedName(int s) const {
    int k = s - 1;
    if (const std::string* w = identifier(k); w && *w == "async") k = s - 2;
    if (!isPunct("(", k) || !identifier(k - 1)) return std::nullopt;
    int j = k - 2;
    while (isPunct(".", j) && identifier(j - 1)) j -= 2;
    const std::string* word = identifier(j - 2);
    if (isPunct("=", j) && identifier(j - 1) && word && isVariableWord(*word))
        return std::make_pair(at(j - 1).text, j - 1);
    return std::nullopt;
}

std::optional<JavaScriptOutliner::Naming> JavaScriptOutliner::unassignedName(int s, bool& wrapped) const {
    if (auto w = wrappedName(s)) {
        wrapped = true;
        return Naming{w->first, std::nullopt, w->second, false};
    }
    // Callbacks inside a recorded definition get no entry of their own; those outside one, such as
    // test cases at file level, do. The wrapper is checked first, so a wrapped function is named
    // even inside another body.
    if (insideDefinition(s)) return std::nullopt;
    auto callback = callbackName(s);
    if (!callback) return std::nullopt;
    // A callback has no name token, so its own first token supplies the line.
    return Naming{*callback, std::nullopt, s, false};
}

const std::vector<int>& JavaScriptOutliner::scanStops() const {
    if (static_cast<int>(scanStops_.size()) == count_) return scanStops_;
    // stop[j]: where a backward scan that starts at j and steps over bracket pairs first meets a
    // matched "(", a "{", a "[" or a ";" (-1: the start). A matched "(" met so holds the start.
    scanStops_.assign(count_, -1);
    // Each entry builds on an earlier one: a closer takes the answer from just before its opener,
    // and other tokens pass on the answer of their neighbour. In "f(a, g(b), x => x)" the ")" of
    // g(b) takes the entry at g, which is the "(" of f, so the x after it is found to sit in the
    // call to f.
    for (int j = 0; j < count_; ++j) {
        const SourceToken& t = at(j);
        int stop = j > 0 ? scanStops_[j - 1] : -1;
        if (t.kind == Kind::punct) {
            if ((t.text == ")" || t.text == "]" || t.text == "}") && partner_[j] >= 0 && partner_[j] < j)
                stop = partner_[j] > 0 ? scanStops_[partner_[j] - 1] : -1;
            else if ((t.text == "(" && partner_[j] > j) || t.text == "{" || t.text == "[" || t.text == ";")
                stop = j;
        }
        scanStops_[j] = stop;
    }
    return scanStops_;
}

std::optional<std::string> JavaScriptOutliner::callbackName(int s) const {
    // The call whose parentheses hold s, unless a block, an array or a statement end comes first.
    if (s <= 0) return std::nullopt;
    // The scan starts before s, so the function's own parentheses are not taken for the call.
    const int k = scanStops()[s - 1];
    if (k >= 0) {
        const SourceToken& t = at(k);
        {
            // A stop at "{", "[" or ";" means that no call directly holds the function, and it
            // stays unnamed.
            if (t.text == "(" && partner_[k] > s) {
                TypeChain chain;
                int j = k - 1;
                if (identifier(j)) {
                    chain.push_back(at(j).text);
                    while ((isPunct(".", j - 1) || isPunct("?.", j - 1)) && identifier(j - 2)) {
                        chain.push_back(at(j - 2).text);
                        j -= 2;
                    }
                }
                // With no word before the "(", as in "(function () { ... })()", there is no call
                // to name it after.
                if (chain.empty()) return std::nullopt;
                std::reverse(chain.begin(), chain.end());
                // Rules out "if (" and "while (", which look like calls; a chain such as this.on
                // is let through.
                if (chain.front() != "this" && isReservedWord(chain.front())) return std::nullopt;
                std::string name;
                for (size_t c = 0; c < chain.size(); ++c) {
                    if (c) name += ".";
                    name += chain[c];
                }
                // A string as first argument goes into the name, which tells apart the many
                // callbacks passed to the same function: it("adds", ...) and it("removes", ...)
                // get different names.
                if (isString(k + 1) && !at(k + 1).text.empty()) name += "(\"" + at(k + 1).text + "\")";
                else name += "(…) 回调";
                return name;
            }
        }
    }
    return std::nullopt;
}

// The first token is treated apart from the rest because a body may start on the line after "=>":
// a line break before it does not end the expression.
int JavaScriptOutliner::expressionEnd(int s) const {
    if (s >= count_) return lastIndex();
    const SourceToken& t = at(s);
    if (t.kind == Kind::punct && (t.text == "(" || t.text == "[" || t.text == "{") && partner_[s] > s)
        return partner_[s] + 1 >= count_ ? lastIndex() : continuedEnd(partner_[s] + 1);
    // An expression that would begin with a closer or separator is empty. Returning s - 1 lets
    // arrowFunction() see that the end is not past its arrow.
    if (t.kind == Kind::punct && (t.text == ")" || t.text == "]" || t.text == "}" || t.text == "," || t.text == ";"))
        return s - 1;
    // In "x => x.id, y" s is the second x; the scan goes over "." and id and stops at the ",", so
    // the end is id.
    return s + 1 >= count_ ? lastIndex() : continuedEnd(s + 1);
}

// k must be a valid token index; both calls in expressionEnd() check for the end of the list
// first.
int JavaScriptOutliner::continuedEnd(int k) const {
    if (static_cast<int>(expressionEnds_.size()) != count_) {
        // end[k]: where an expression that has already begun before k ends, worked out from the
        // last token back, so nested arrows and long chains cost one pass in all.
        expressionEnds_.assign(count_, lastIndex());
        // Runs backward because each entry reads one to its right, at j + 1 or just past a closing
        // bracket. With "x => x + 1" and "const g" on the next line, const follows 1 and neither
        // is a continuation mark, so the body ends at 1; a next line that starts with ".then"
        // would carry it on.
        for (int j = count_ - 1; j >= 0; --j) {
            const SourceToken& t = at(j);
            int end;
            if (t.kind == Kind::punct && (t.text == "(" || t.text == "[" || t.text == "{") && partner_[j] > j)
                end = partner_[j] + 1 >= count_ ? lastIndex() : expressionEnds_[partner_[j] + 1];
            else if (t.kind == Kind::punct &&
                     (t.text == ")" || t.text == "]" || t.text == "}" || t.text == "," || t.text == ";"))
                end = j - 1;
            else if (t.firstOnLine && j > 0 && !isContinuationMark(at(j - 1)) && !isContinuationMark(t))
                end = j - 1;
            else
                end = j + 1 >= count_ ? lastIndex() : expressionEnds_[j + 1];
            expressionEnds_[j] = end;
        }
    }
    return expressionEnds_[k];
}

} // namespace tovak
