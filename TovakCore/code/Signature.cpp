/*
 * Renders a parameter list as short text, flattens it into a comparable key, and checks a call's
 * arguments against it. The python flag selects between two sets of rules for both rendering and
 * checking. callProblem reports the first kind of mismatch it meets, as a Chinese message, and
 * gives nothing when the call fits or cannot be judged.
 */
#include "TovakCore/code/Outline.h"

#include "TovakCore/base/Text.h"

#include <algorithm>

namespace tovak {

// Python gives "(a, b=…, *, c)" where c is keyword-only, JavaScript "(a, b?, ...rest)". The
// collecting parameters are printed under fixed names.
std::string CodeParameters::text() const {
    std::vector<std::string> items;
    for (const Parameter& p : positional) items.push_back(p.name + (p.optional ? (python ? "=…" : "?") : ""));
    // The bare star is needed only without *args, which already ends the positional part.
    if (rest) items.push_back(python ? "*args" : "...rest");
    else if (python && !keywordOnly.empty()) items.push_back("*");
    for (const Parameter& p : keywordOnly) items.push_back(p.name + (p.optional ? "=…" : ""));
    if (keywords) items.push_back("**kwargs");
    return "(" + join(items, ", ") + ")";
}

// The "p:" and "k:" marks keep a positional x distinct from a keyword-only x; order, names and
// optionality all change the key.
std::vector<std::string> signatureKey(const std::vector<CodeParameters::Parameter>& positional, bool rest,
                                      const std::vector<CodeParameters::Parameter>& keywordOnly, bool keywords) {
    std::vector<std::string> key;
    for (const auto& p : positional) key.push_back("p:" + p.name + ":" + (p.optional ? "true" : "false"));
    if (rest) key.push_back("rest");
    for (const auto& p : keywordOnly) key.push_back("k:" + p.name + ":" + (p.optional ? "true" : "false"));
    if (keywords) key.push_back("kw");
    return key;
}

std::optional<std::string> callProblem(const CallArguments& a, const CodeParameters& p) {
    // A spread hides how many arguments are passed, so such a call is not judged.
    if (a.spread || (a.unbound && !p.takesSelf)) return std::nullopt;
    const int count = static_cast<int>(p.positional.size());
    if (!p.python) {
        int required = 0;
        // Everything up to the last non-optional parameter is required, because arguments fill by
        // position: (a?, b) needs two.
        for (int i = count - 1; i >= 0; --i)
            if (!p.positional[i].optional) {
                required = i + 1;
                break;
            }
        if (a.positional < required) {
            std::vector<std::string> names;
            for (int i = std::max(a.positional, 0); i < required; ++i) names.push_back(p.positional[i].name);
            return "少了 " + std::to_string(required - a.positional) + " 个参数（" + join(names, "、") + "）";
        }
        if (!p.rest && a.positional > count) return "多了 " + std::to_string(a.positional - count) + " 个参数";
        return std::nullopt;
    }
    if (!p.rest && a.positional > count) return "多了 " + std::to_string(a.positional - count) + " 个参数";
    auto named = [&](const std::string& name) {
        for (const auto& q : p.positional)
            if (q.name == name) return true;
        for (const auto& q : p.keywordOnly)
            if (q.name == name) return true;
        return false;
    };
    if (!p.keywords)
        for (const std::string& k : a.keywords)
            if (!named(k)) return "没有叫 " + k + " 的参数";
    // Position can fill only positional parameters. For f(a, b, *, c), the call f(1, b=2) lacks c.
    auto supplied = [&](size_t index, const std::string& name, bool isPositional) {
        if (isPositional && static_cast<int>(index) < a.positional) return true;
        return std::find(a.keywords.begin(), a.keywords.end(), name) != a.keywords.end();
    };
    std::vector<std::string> missing;
    for (size_t i = 0; i < p.positional.size(); ++i)
        if (!p.positional[i].optional && !supplied(i, p.positional[i].name, true)) missing.push_back(p.positional[i].name);
    for (size_t i = 0; i < p.keywordOnly.size(); ++i)
        if (!p.keywordOnly[i].optional && !supplied(i, p.keywordOnly[i].name, false))
            missing.push_back(p.keywordOnly[i].name);
    if (!missing.empty()) return "少了参数 " + join(missing, "、");
    return std::nullopt;
}

} // namespace tovak
