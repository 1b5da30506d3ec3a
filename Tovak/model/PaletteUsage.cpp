#include "Tovak/model/PaletteUsage.h"

#include "TovakCore/base/Time.h"

#include <algorithm>
#include <vector>

namespace tovak {

namespace {

double referenceSeconds(std::chrono::system_clock::time_point t) {
    return toReferenceDate(std::chrono::duration<double>(t.time_since_epoch()).count());
}

std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(fromReferenceDate(seconds))));
}

} // namespace

void PaletteUsage::record(const std::string& id, std::chrono::system_clock::time_point now) {
    Record& r = records[id];
    r.count += 1;
    r.last = now;
    if (records.size() <= trimAbove) return;
    std::vector<std::map<std::string, Record>::iterator> order;
    for (auto it = records.begin(); it != records.end(); ++it) order.push_back(it);
    std::stable_sort(order.begin(), order.end(), [](auto a, auto b) { return a->second.last < b->second.last; });
    const size_t drop = records.size() - keep;
    for (size_t i = 0; i < drop; ++i) records.erase(order[i]);
}

Json PaletteUsage::toJson() const {
    Json list = Json::object();
    for (const auto& [id, r] : records)
        list.set(id, Json::object({{"count", Json(static_cast<long long>(r.count))}, {"last", Json(referenceSeconds(r.last))}}));
    return Json::object({{"records", std::move(list)}});
}

std::optional<PaletteUsage> PaletteUsage::fromJson(const Json& value) {
    const Json* list = value.find("records");
    if (!list || !list->isObject()) return std::nullopt;
    PaletteUsage usage;
    for (const auto& [id, item] : *list->objectPtr()) {
        auto count = item.integerAt("count");
        const Json* last = item.find("last");
        if (!count || !last || !last->isNumber()) return std::nullopt;
        usage.records[id] = Record{*count, fromReferenceSeconds(*last->number())};
    }
    return usage;
}

} // namespace tovak
