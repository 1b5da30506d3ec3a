// The uses pass: calls with their argument shapes, plain references and JSX renders.
#include "TovakCore/code/JavaScriptOutliner.h"

#include "TovakCore/code/JavaScriptWords.h"
#include "TovakCore/code/PythonOutliner.h"

namespace tovak {

using namespace jswords;
using Kind = SourceToken::Kind;

namespace {

// After these tokens an expression or a new statement can begin, so a following < opens a tag.
// After a name, as in a < B, it is a comparison.
bool isJsxOpener(std::string_view p) {
    return oneOf(p, {"(", "=", ",", "?", ":", "{", "[", ">", "&", "|", ";", "=>"});
}

} // namespace

// Counts arguments by their segments. A spread counts as one and also sets the flag, so f(a, ...b)
// gives 2 with spread true.
CallArguments JavaScriptOutliner::callArguments(int open) const {
    CallArguments args;
    for (auto [begin, end] : argumentSegments(open)) {
        (void)end;
        ++args.positional;
        if (isPunct("...", begin)) args.spread = true;
    }
    return args;
}

// Walks forward once and records renders, calls and references. It relies on skipped_ and
// declared_ being filled beforehand.
void JavaScriptOutliner::collectUses() {
    int i = 0;
    while (i < count_) {
        const SourceToken& t = at(i);
        if (t.kind == Kind::punct) {
            // By JSX convention an uppercase tag names a component, while a lowercase one is a
            // built-in element.
            if (jsx_ && t.text == "<" && i > 0 && identifier(i + 1) && beginsWithUppercase(at(i + 1).text)) {
                const SourceToken& before = at(i - 1);
                if ((before.kind == Kind::punct && isJsxOpener(before.text)) || before.text == "return" ||
                    before.text == "default") {
                    auto [chain, end] = *memberChain(i + 1);
                    outline.uses.push_back({std::move(chain), t.line, i + 1, FileOutline::UseKind::render, std::nullopt});
                    i = end;
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (t.kind != Kind::identifier) {
            ++i;
            continue;
        }
        // The last test drops closing tags, so <A></A> is one render.
        if (skipped_[i] || declared_[i] || isPunct(".", i - 1) || isPunct("?.", i - 1) || isPunct("#", i - 1) ||
            (i > 1 && isPunct("/", i - 1) && isPunct("<", i - 2))) {
            ++i;
            continue;
        }
        if (const std::string* before = identifier(i - 1); before && isDeclarationWord(*before)) {
            ++i;
            continue;
        }
        // this and super are reserved, yet they must pass because they can begin a chain such as
        // this.repo.find().
        const bool self = t.text == "this" || t.text == "super";
        if (!self && isReservedWord(t.text)) {
            ++i;
            continue;
        }
        auto [chain, after] = *memberChain(i);
        const std::string* before = identifier(i - 1);
        const bool constructs = before && *before == "new";
        // Looks for type arguments, as in f<T>(x). The matching > must be on the same line within
        // 30 tokens and be followed by a parenthesis; otherwise after stays put and the < is
        // treated as a comparison.
        if (isPunct("<", after)) {
            int depth = 0;
            for (int k = after; k <= after + 29 && k < count_; ++k) {
                if (at(k).line != t.line) break;
                if (isPunct("<", k)) ++depth;
                else if (isPunct(">", k) && --depth == 0) {
                    if (isPunct("(", k + 1)) after = k + 1;
                    break;
                }
            }
        }
        if (isPunct("?.", after) && isPunct("(", after + 1)) ++after;
        // new Foo without parentheses is still a call, with empty arguments.
        if (isPunct("(", after) || constructs) {
            CallArguments args = isPunct("(", after) ? callArguments(after) : CallArguments{};
            outline.uses.push_back({std::move(chain), t.line, i, FileOutline::UseKind::call, std::move(args)});
            // Resuming at the parenthesis lets the arguments be scanned too: f(g(x)) yields f, g
            // and x.
            i = after;
            continue;
        }
        // Assignment targets and object keys are not reads. x == 1 still counts as a reference
        // because of the second =.
        if (self || (isPunct("=", after) && !isPunct("=", after + 1) && !isPunct(">", after + 1)) ||
            (isPunct(":", after) && (isPunct("{", i - 1) || isPunct(",", i - 1)))) {
            i = after;
            continue;
        }
        outline.uses.push_back({std::move(chain), t.line, i, FileOutline::UseKind::reference, std::nullopt});
        i = after;
    }
}

} // namespace tovak
