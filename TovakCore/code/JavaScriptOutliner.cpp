/*
 * Turns a flat token list into class, method and function definitions by matching token patterns
 * around brackets. The constructor pairs the brackets once, and the later steps use those pairs to
 * jump over nested lists. The definitions pass walks the tokens forward with a stack of open
 * braces: a class header registers its body brace first, so that when the walk reaches the brace,
 * context() labels it and the members inside get their container. Method, function and arrow
 * handling share the helpers that find a body brace and read parameters. Recorded bodies also feed
 * a range index that tells whether a later token lies inside an earlier definition.
 */
#include "TovakCore/code/JavaScriptOutliner.h"

#include "TovakCore/code/JavaScriptWords.h"
#include "TovakCore/code/PythonOutliner.h"

#include <algorithm>

namespace tovak {

using namespace jswords;
using Kind = SourceToken::Kind;

// The token list is held by reference, so it must outlive this object.
JavaScriptOutliner::JavaScriptOutliner(const std::vector<SourceToken>& tokens, std::string path, bool jsx)
    : tokens_(tokens), count_(static_cast<int>(tokens.size())), path_(std::move(path)), jsx_(jsx) {
    outline.path = path_;
    outline.language = SourceLanguage::javaScript;
    partner_.assign(tokens_.size(), -1);
    declared_.assign(tokens_.size(), 0);
    skipped_.assign(tokens_.size(), 0);
    // One slot more than there are tokens, because the tree counts from 1. The start value -1 is
    // below any token index, so an empty tree holds nothing.
    bodyReach_.assign(tokens_.size() + 1, -1);

    // Each closer pairs with the nearest open bracket of its own kind; openers left open inside the
    // pair stay unmatched, and a closer with no opener of its kind is left alone.
    std::vector<int> stack;
    // In "( [ )" the ")" passes over the "[" and pairs with the "(". Cutting the stack down to k
    // drops the "[" for good, so matched pairs nest properly and never cross. The opener pass
    // below and the jumps over pairs rely on that.
    for (int i = 0; i < count_; ++i) {
        const SourceToken& t = at(i);
        if (t.kind != Kind::punct || t.text.size() != 1) continue;
        char c = t.text[0];
        if (c == '(' || c == '[' || c == '{') {
            stack.push_back(i);
            continue;
        }
        char open = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : 0;
        if (!open) continue;
        for (size_t k = stack.size(); k-- > 0;) {
            if (tokens_[stack[k]].text[0] == open) {
                partner_[stack[k]] = i;
                partner_[i] = stack[k];
                stack.resize(k);
                break;
            }
        }
    }
    // A pair is popped after its closer has been passed, so a closer has its own opener as holder,
    // while an opener has the bracket around it. For "( a )" the values are -1, 0, 0.
    opener_.assign(tokens_.size(), -1);
    std::vector<int> open;
    for (int i = 0; i < count_; ++i) {
        while (!open.empty() && partner_[open.back()] < i) open.pop_back();
        opener_[i] = open.empty() ? -1 : open.back();
        if (partner_[i] > i) open.push_back(i);
    }
}

// The pointer leads into the token list, and null stands for both a wrong kind and an index out of
// range. Callers can therefore probe i - 4 or k + 2 without a bounds check.
const std::string* JavaScriptOutliner::identifier(int i) const {
    if (i < 0 || i >= count_ || at(i).kind != Kind::identifier) return nullptr;
    return &tokens_[i].text;
}

bool JavaScriptOutliner::isPunct(std::string_view text, int i) const {
    if (i < 0 || i >= count_) return false;
    const SourceToken& t = at(i);
    return t.kind == Kind::punct && t.text == text;
}

bool JavaScriptOutliner::isString(int i) const { return i >= 0 && i < count_ && at(i).kind == Kind::string; }

// The second value is the index of the first token after the chain: for "a.b?.c(" starting at 0,
// the chain is a, b, c and the index is 5, the "(".
std::optional<std::pair<TypeChain, int>> JavaScriptOutliner::memberChain(int i) const {
    const std::string* first = identifier(i);
    if (!first) return std::nullopt;
    TypeChain chain{*first};
    int k = i + 1;
    while ((isPunct(".", k) || isPunct("?.", k)) && identifier(k + 1)) {
        chain.push_back(at(k + 1).text);
        k += 2;
    }
    return std::make_pair(std::move(chain), k);
}

// An identifier and every following "." identifier pair (no "?.": type names).
TypeChain JavaScriptOutliner::dottedChain(int i, int* lastIdentifier) const {
    // When no identifier stands at i, the chain is empty and *lastIdentifier is left untouched.
    TypeChain chain;
    if (!identifier(i)) return chain;
    chain.push_back(at(i).text);
    int k = i;
    while (isPunct(".", k + 1) && identifier(k + 2)) {
        chain.push_back(at(k + 2).text);
        k += 2;
    }
    if (lastIdentifier) *lastIdentifier = k;
    return chain;
}

// Type parameter and argument lists nest (f<T extends Box<U>>(x)): the list ends at the ">" that
// closes its own "<", not at the first ">".
int JavaScriptOutliner::closingAngle(int open, int window) const {
    // For "<T extends Box<U>>" the depth goes 1, 2, 1, 0 and the last token is returned. The
    // window keeps a "<" that is really a comparison from scanning far ahead; -1 means no close
    // was found in it.
    int depth = 0;
    for (int k = open; k <= open + window && k < count_; ++k) {
        if (isPunct("<", k)) ++depth;
        else if (isPunct(">", k) && --depth == 0) return k;
    }
    return -1;
}

void JavaScriptOutliner::addDefinition(FileOutline::Definition definition) {
    // Record the body in the prefix-maximum tree before handing the definition over.
    int lower = std::max(0, definition.body.lower);
    // Adding the lowest set bit visits the slots whose range covers this lower bound. A body from
    // 5 to 20 starts at slot 6, then goes to 8, 16 and so on, raising each to at least 20.
    for (int k = lower + 1; k < static_cast<int>(bodyReach_.size()); k += k & -k)
        bodyReach_[k] = std::max(bodyReach_[k], definition.body.upper);
    outline.definitions.push_back(std::move(definition));
}

bool JavaScriptOutliner::insideDefinition(int index) const {
    // Every body recorded so far starts at or before its trigger token, and the triggers come in
    // token order; the prefix maximum over lower bounds <= index answers "some body holds index".
    int reach = -1;
    // Removing the lowest set bit walks the prefix. With the body 5 to 20 recorded, index 10 reads
    // slots 11, 10 and 8, finds 20 in slot 8 and answers yes. The upper bound is inclusive, so the
    // closing token counts as inside.
    for (int k = std::min(index + 1, static_cast<int>(bodyReach_.size()) - 1); k > 0; k -= k & -k)
        reach = std::max(reach, bodyReach_[k]);
    return reach >= index;
}

// Token order matters here: an outer definition is recorded before the walk reaches its body,
// which is what insideDefinition() needs when it judges a callback within.
void JavaScriptOutliner::collectDefinitions() {
    ContextStack contexts;
    for (int i = 0; i < count_; ++i) {
        while (!contexts.empty() && contexts.back().end < i) contexts.pop_back();
        const SourceToken& t = at(i);
        if (t.kind == Kind::identifier) {
            // After a "." the word is a property name, as in x.class, and starts no definition.
            if (t.text == "function" && !isPunct(".", i - 1)) functionDefinition(i, contexts);
            else if (t.text == "class" && !isPunct(".", i - 1)) classDefinition(i);
            else {
                memberDefinition(i, contexts);
                bindingAlias(i);
            }
        } else if (t.kind == Kind::punct) {
            // An unmatched "{" gets no entry, since there is no closer at which to pop it. Matched
            // braces nest, so the top of the stack is the innermost one.
            if (t.text == "{" && partner_[i] > i) contexts.push_back({partner_[i], context(i)});
            else if (t.text == "=>") arrowFunction(i, contexts);
        }
    }
}

// The registered braces are looked up before the neighbours are inspected, because the token
// before a class body is often a plain word, which would otherwise make it a block.
JavaScriptOutliner::Context JavaScriptOutliner::context(int b) const {
    using CK = Context::Kind;
    if (auto it = classBodies_.find(b); it != classBodies_.end()) return {CK::classBody, it->second};
    if (auto it = objectNames_.find(b); it != objectNames_.end()) {
        // An empty registered name means an object without a name, so it must not come out as a
        // container called "".
        if (it->second.empty()) return {CK::object, std::nullopt};
        return {CK::object, it->second};
    }
    if (const std::string* w = identifier(b - 1)) {
        if (*w == "default") return {CK::object, std::string("default")};
        if (*w == "return") return {CK::object, std::nullopt};
    }
    if (b > 0 && at(b - 1).kind == Kind::punct) {
        const std::string& p = at(b - 1).text;
        // "const api = {" is named api and "Foo.prototype = {" is named prototype. For "this.state
        // = {", "exports.x = {" or a bare "x = {" the brace is still an object, but without a
        // name.
        if (p == "=") {
            const std::string* n = identifier(b - 2);
            if (n) {
                if (const std::string* d = identifier(b - 3); d && isVariableWord(*d)) return {CK::object, *n};
                if (isPunct(".", b - 3))
                    if (const std::string* o = identifier(b - 4); o && *o != "this" && *o != "exports")
                        return {CK::object, *n};
            }
            return {CK::object, std::nullopt};
        }
        // After these marks a brace opens a value or an object type. "=>" and ")" are absent, so
        // arrow and function bodies fall through to block.
        if (p == "(" || p == "," || p == ":" || p == "[" || p == "?" || p == "|" || p == "&")
            return {CK::object, std::nullopt};
    }
    return {CK::block, std::nullopt};
}

// The name is the word after "class", or the variable in "A = class extends B {". A class with
// neither is not recorded, and its braces are not registered as a class body.
void JavaScriptOutliner::classDefinition(int c) {
    std::string name;
    int nameIndex;
    if (const std::string* n = identifier(c + 1); n && *n != "extends") {
        name = *n;
        nameIndex = c + 1;
    } else if (isPunct("=", c - 1) && identifier(c - 2)) {
        name = at(c - 2).text;
        nameIndex = c - 2;
    } else {
        return;
    }
    std::vector<TypeChain> bases;
    std::optional<int> body;
    int k = c + 1;
    // Type parameters after the name are no heritage clause: `class A<T extends B>` has no base B.
    int typeParameters = nameIndex == c + 1 ? c + 2 : c + 1;
    // If the list does not close within the window, k stays at c + 1 and the heritage scan starts
    // right after "class".
    if (isPunct("<", typeParameters)) {
        int depth = 0;
        for (int j = typeParameters; j < c + 200 && j < count_; ++j) {
            if (isPunct("<", j)) ++depth;
            else if (isPunct(">", j) && --depth == 0) {
                k = j + 1;
                break;
            } else if (isPunct("{", j) || isPunct("(", j) || isPunct("[", j)) {
                // Jumping the pair keeps a ">" inside a default such as <T = { a: Box<U> }> out of
                // the depth count.
                if (partner_[j] > j) j = partner_[j];
            } else if (isPunct(";", j) || isPunct("}", j)) {
                break;
            }
        }
    }
    for (; k < c + 200 && k < count_; ++k) {
        if (isPunct("{", k)) {
            body = k;
            break;
        }
        if (const std::string* w = identifier(k); w && *w == "extends" && identifier(k + 1)) {
            // For "extends ns.Base" the base is the chain ns, Base. For "extends mixin(Base)" it
            // is mixin, and the jump over the parentheses below keeps a brace among the arguments
            // from being taken for the class body.
            bases.push_back(dottedChain(k + 1));
        } else if (isPunct("(", k) && partner_[k] > k) {
            k = partner_[k];
        } else if (isPunct("<", k)) {
            // Type arguments of a base may hold an object type (extends Component<{ n: number }>),
            // whose brace is not the class body.
            if (int close = closingAngle(k, c + 200 - k); close >= 0) k = close;
        }
    }
    if (!body || partner_[*body] <= *body) return;
    int close = partner_[*body];
    // This must happen before the walk reaches the brace, or context() could not tell the class
    // body from a block. It comes after the check for a matched brace, so a broken header leaves
    // no entry.
    classBodies_[*body] = name;
    FileOutline::Definition def;
    def.symbol.path = path_;
    def.symbol.name = name;
    def.symbol.kind = CodeSymbol::Kind::class_;
    def.symbol.line = lineOf(nameIndex);
    def.symbol.endLine = lineOf(std::min(lastIndex(), close));
    // The body starts at the "class" keyword, so it also covers the header.
    def.body = {c, close};
    def.bases = std::move(bases);
    addDefinition(std::move(def));
    declared_[nameIndex] = 1;
    const std::string* d = identifier(c - 1);
    const std::string* e = identifier(c - 2);
    if (d && *d == "default" && e && *e == "export") outline.exports.push_back({"default", name, std::nullopt, false});
}

void JavaScriptOutliner::memberDefinition(int i, const ContextStack& contexts) {
    if (contexts.empty()) return;
    const Context& ctx = contexts.back().context;
    if (ctx.kind == Context::Kind::block) return;
    const bool inClass = ctx.kind == Context::Kind::classBody;
    const std::string& w = at(i).text;
    // A control word followed by parentheses and a brace, such as "if (x) {", looks just like a
    // method.
    if (isControlWord(w)) return;
    // A member stands directly in the class or object braces: a parameter after "," inside a
    // method's parentheses is neither a method nor a typed field.
    if (opener_[i] != partner_[contexts.back().end]) return;
    if (i > 0) {
        if (isPunct(".", i - 1) || isPunct("?.", i - 1)) return;
        const SourceToken& before = at(i - 1);
        bool qualifies = false;
        if (before.kind == Kind::punct)
            qualifies = before.text == "{" || before.text == ";" || before.text == "}" || before.text == "," ||
                        before.text == "*";
        else if (before.kind == Kind::identifier)
            qualifies = isMethodModifier(before.text);
        // In a class a line start is enough, which admits a member after a decorator or after a
        // field without ";". In an object literal a separator or a modifier must stand before the
        // name.
        if (!qualifies && !(inClass && at(i).firstOnLine)) return;
    }
    int n = i + 1;
    // Steps over the mark in "name?: T", "name!: T" and "name?() {".
    if (isPunct("?", n) || isPunct("!", n)) n = i + 2;
    if (inClass && isPunct(":", n)) {
        // The name can be dereferenced because context() gives each class body the name it was
        // registered with.
        typedField(*ctx.name, w, n);
        return;
    }
    // In "async load() {" the word async is a modifier, and load is handled when the walk gets
    // there. In "get() {" nothing follows but the "(", so get is itself the method name.
    if (isMethodModifier(w) && (identifier(n) || isPunct("*", n) || isPunct("[", n))) return;
    int h = n;
    if (isPunct("<", n))
        if (int k = closingAngle(n, 39); k >= 0) h = k + 1;
    if (!isPunct("(", h) || partner_[h] <= h) return;
    int p = partner_[h];
    auto brace = bodyBrace(p + 1);
    // Without a body this is a call, an overload or a declared signature, and none of these is
    // recorded.
    if (!brace) return;
    if (inClass && w == "constructor") constructorProperties(h + 1, p, *ctx.name);
    int close = partner_[*brace];
    FileOutline::Definition def;
    def.symbol.path = path_;
    def.symbol.name = w;
    def.symbol.container = ctx.name;
    def.symbol.kind = CodeSymbol::Kind::method;
    def.symbol.line = lineOf(i);
    def.symbol.endLine = lineOf(std::min(lastIndex(), close));
    def.body = {i, close};
    def.parameters = parameters(h);
    addDefinition(std::move(def));
    declared_[i] = 1;
}

// Starts at the token after the parameters' ")". No value means there is no body within 200
// tokens, or that a token came first which rules one out.
std::optional<int> JavaScriptOutliner::bodyBrace(int s) const {
    // A return annotation may hold object types (): { a: T } {, function types (): (a) => R {
    // and predicates (x): x is { a: T } {: there the body is the first "{" that cannot go on
    // with the type.
    const bool annotated = isPunct(":", s);
    for (int k = s; k < s + 200 && k < count_; ++k) {
        const SourceToken& t = at(k);
        // A signature without ";" (an overload, a declaration file's member) ends at a line that
        // cannot go on with its return type.
        if (annotated && k > s + 1 && t.firstOnLine && !continuesType(k - 1) &&
            !(t.kind == Kind::punct && oneOf(t.text, {"{", "|", "&", ".", "<", ">", "[", "=>", "?", ":", ")", "]", "}"})))
            return std::nullopt;
        if (t.kind != Kind::punct) continue;
        if (t.text == "{") {
            if (partner_[k] <= k) return std::nullopt;
            // In "(): { a: T } {" the first brace follows ":" and is skipped as a type; the second
            // follows "}", which leaves no type open, so it is the body.
            if (annotated && k > s && continuesType(k - 1)) {
                k = partner_[k];
                continue;
            }
            return k;
        }
        if (t.text == "=>" && annotated) continue;
        // Without an annotation a "=>" means the parentheses were an arrow's parameters, which
        // arrowFunction() handles.
        if (t.text == ";" || t.text == "}" || t.text == "=>") return std::nullopt;
        if (t.text == "(" && partner_[k] > k) k = partner_[k];
    }
    return std::nullopt;
}

// An ordinary word, a ")" or a ">" completes a type, so the brace in "): Foo {" is a body, while
// after "x is" or "|" it still belongs to the type.
bool JavaScriptOutliner::continuesType(int i) const {
    if (const std::string* w = identifier(i)) return *w == "is" || *w == "keyof" || *w == "typeof";
    return i >= 0 && i < count_ && at(i).kind == Kind::punct &&
           oneOf(at(i).text, {":", "|", "&", "<", ",", "(", "=>", "[", "?"});
}

std::vector<std::pair<int, int>> JavaScriptOutliner::argumentSegments(int o) const {
    std::vector<std::pair<int, int>> ranges;
    int close = partner(o);
    // An unmatched bracket, or an index that is not an opener, gives an empty list.
    if (close <= o) return ranges;
    int angle = 0;
    int start = o + 1;
    for (int k = o + 1; k < close; ++k) {
        const SourceToken& t = at(k);
        if (t.kind != Kind::punct || t.text.size() != 1) continue;
        char c = t.text[0];
        if ((c == '(' || c == '[' || c == '{') && partner_[k] > k && partner_[k] < close) {
            k = partner_[k];
        } else if (c == '<') {
            // Angle depth keeps "(m: Map<K, V>, n)" at two parts instead of three.
            ++angle;
        } else if (c == '>') {
            // A ">" with no "<" before it is ignored, so the depth never goes below zero and the
            // commas after it still split.
            if (angle > 0) --angle;
        } else if (c == ',' && angle == 0) {
            // Empty parts are dropped, so a trailing comma adds no argument.
            if (k > start) ranges.emplace_back(start, k);
            start = k + 1;
        }
    }
    if (close > start) ranges.emplace_back(start, close);
    return ranges;
}

CodeParameters JavaScriptOutliner::parameters(int o) const {
    CodeParameters params;
    for (auto [begin, end] : argumentSegments(o)) {
        int c = begin;
        // Strips what may stand before the name: for "@Inject(TOKEN) private readonly db: Db" the
        // loop ends at db. A modifier word with no identifier after it is taken as the parameter's
        // own name.
        while (c < end) {
            if (isPunct("@", c)) {
                ++c;
                while (c < end && (identifier(c) || isPunct(".", c))) ++c;
                if (isPunct("(", c) && partner_[c] > c) c = partner_[c] + 1;
                continue;
            }
            if (const std::string* w = identifier(c); w && isParameterModifier(*w) && identifier(c + 1)) {
                ++c;
                continue;
            }
            break;
        }
        if (c >= end) continue;
        if (isPunct("...", c)) {
            // A rest parameter sets the flag and takes no positional slot.
            params.rest = true;
            continue;
        }
        const std::string* w = identifier(c);
        // A typed "this" is a TypeScript annotation that callers do not pass, so counting it would
        // shift the positions of the others.
        if (w && *w == "this" && isPunct(":", c + 1)) continue;
        // Patterns get a placeholder name, so the parameter still holds its position.
        std::string name = w ? *w : isPunct("{", c) ? "{…}" : isPunct("[", c) ? "[…]" : "?";
        // A default belongs to the parameter itself, not to a name inside its destructuring pattern or
        // its type: ({ items = [], onSelect }) is still required.
        bool optional = isPunct("?", c + 1);
        for (int k = c; !optional && k < end; ++k) {
            if (at(k).kind == Kind::punct && (at(k).text == "(" || at(k).text == "[" || at(k).text == "{") &&
                partner_[k] > k && partner_[k] < end) {
                k = partner_[k];
                continue;
            }
            // In "{ a = 1 } = {}" the pattern is jumped over and the "=" after it makes the
            // parameter optional; in "{ a = 1 }" alone no "=" is seen.
            if (isPunct("=", k) && !isPunct(">", k + 1)) optional = true;
        }
        params.positional.push_back({std::move(name), optional});
    }
    return params;
}

} // namespace tovak
