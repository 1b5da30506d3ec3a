/*
 * Turns what the call map knows about one file's diff into short Chinese chips, each with a text,
 * a help text and a warning flag. impactChips asks the source for its lists, sorts two of them and
 * hands the entries to the builder for their kind; the builders work on their arguments alone and
 * keep no state. Endpoint and function chips leave the flag at its default of false, so only
 * removed names and changed parameter lists can warn.
 */
#include "Tovak/review/ReviewCallImpacts.h"

#include <algorithm>

namespace tovak::review {

namespace {

std::string count(std::int64_t n) { return std::to_string(n); }

ImpactChip removedChip(const RemovedCallImpact& r) {
    const std::string name = r.symbol.qualifiedName();
    const auto n = static_cast<std::int64_t>(r.sites.size());
    // Uncertain sites are part of n as well: three sites with one uncertain read as 3 处 and then
    // （1 处可能）, and a chip whose sites are all uncertain still warns.
    const auto uncertain = std::count_if(r.sites.begin(), r.sites.end(), [](const auto& s) { return !s.certain; });
    ImpactChip chip;
    chip.text = r.renamedTo ? name + " 改名为 " + *r.renamedTo : "删了 " + name;
    if (n > 0) chip.text += "，旧名字还有 " + count(n) + " 处在调用";
    else chip.text += r.renamedTo ? "，旧名字别处没有在用" : "，别处没有在调用";
    if (uncertain >= 1) chip.text += "（" + count(uncertain) + " 处可能）";
    chip.warns = n > 0;
    chip.help = n > 0 ? "这些地方还按旧名字调用 " + name + "，改动之后会找不到它。点开看是哪几处。"
                      : "改动前文件里有 " + name + "，现在没有了；别的文件里没找到按这个名字调用它的地方。";
    return chip;
}

ImpactChip signatureChip(const SignatureImpact& s) {
    const std::string name = s.symbol.qualifiedName();
    const auto broken = static_cast<std::int64_t>(s.broken().size());
    const auto sites = static_cast<std::int64_t>(s.sites.size());
    ImpactChip chip;
    chip.text = name + " 参数 " + s.before + " → " + s.after;
    // The first case that fits wins. With no sites but some unknown calls no phrase is added here,
    // because saying that no call was found would be wrong; the bracket below then speaks for them
    // alone.
    if (broken > 0) chip.text += "，" + count(broken) + " 处调用没跟着改";
    else if (sites == 1) chip.text += "，调用对得上";
    else if (sites > 1) chip.text += "，" + count(sites) + " 处调用都对得上";
    else if (s.unknown == 0) chip.text += "，没找到调用";
    if (s.unknown >= 1) chip.text += "（" + count(s.unknown) + " 处展开传参，看不出）";
    chip.warns = broken >= 1;
    chip.help = broken > 0 ? "参数改了，有 " + count(broken) + " 处调用还按原来的参数传。点开看是哪几处、差在哪。"
                           : "参数改了；按现在的参数检查了每一处调用，都对得上。只看参数个数和关键字名，不看类型。";
    return chip;
}

ImpactChip endpointChip(const Endpoint& e, std::int64_t uses) {
    ImpactChip chip;
    chip.text = "接口 " + e.title() + (uses > 0 ? " 前端 " + count(uses) + " 处在调" : " 没找到前端调用");
    chip.help = uses > 0 ? "这处改动在这个接口的处理函数里。" : "这处改动在这个接口的处理函数里；没认出前端哪里调用它";
    return chip;
}

ImpactChip functionChip(const CallImpact& c) {
    const std::string name = c.symbol.qualifiedName();
    ImpactChip chip;
    chip.text = name + (c.sites != 0 ? " 被 " + count(c.sites) + " 处调用" : " 没找到调用方");
    if (c.uncertainSites >= 1) chip.text += "（" + count(c.uncertainSites) + " 处可能）";
    if (c.callers.empty()) {
        chip.help = name + "，没找到调用它的地方（不代表没人用）。点开看调用关系。";
    } else {
        // The text counts call sites while this counts calling functions, so the two numbers may
        // differ. With ten callers the help says 10, names the first eight and ends with 等.
        chip.help = name + "，" + count(static_cast<std::int64_t>(c.callers.size())) + " 个函数调用它：";
        for (size_t i = 0; i < c.callers.size() && i < 8; ++i) chip.help += (i ? "、" : "") + c.callers[i];
        chip.help += std::string(c.callers.size() > 8 ? " 等" : "") + "。点开看调用关系。";
    }
    return chip;
}

} // namespace

std::vector<ImpactChip> impactChips(const ReviewCallImpactSource& source, const FileDiff& diff) {
    const std::vector<CallImpact> impacts = source.callImpacts(diff).value_or(std::vector<CallImpact>{});
    std::vector<RemovedCallImpact> removed = source.removedCallImpacts(diff);
    std::vector<SignatureImpact> signatures = source.signatureImpacts(diff);
    const std::vector<Endpoint> endpoints = source.changedEndpoints(diff);
    // A stable sort keeps the source's own order among entries with equal counts.
    std::stable_sort(removed.begin(), removed.end(), [](const auto& a, const auto& b) { return a.sites.size() > b.sites.size(); });
    std::stable_sort(signatures.begin(), signatures.end(),
                     [](const auto& a, const auto& b) { return a.broken().size() > b.broken().size(); });
    std::vector<ImpactChip> chips;
    for (const auto& r : removed) chips.push_back(removedChip(r));
    for (const auto& s : signatures) chips.push_back(signatureChip(s));
    for (const auto& e : endpoints) chips.push_back(endpointChip(e, source.endpointUseCount(e)));
    for (size_t i = 0; i < impacts.size() && i < 4; ++i) chips.push_back(functionChip(impacts[i]));
    // The number is the total, not the rest: six functions give four chips and then 等 6 个函数.
    if (impacts.size() > 4) chips.push_back({"等 " + count(static_cast<std::int64_t>(impacts.size())) + " 个函数", false, {}});
    return chips;
}

} // namespace tovak::review
