/*
 * Counts palette picks, turns a record into a ranking bonus and keeps the records in a JSON file.
 * A pick updates memory and may prune old entries; writing happens only in save, which uses the
 * folder remembered by load. Decoding is all or nothing, so one malformed record leaves the whole
 * set empty.
 */
#include "Tovak/model/PaletteUsage.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Log.h"
#include "TovakCore/base/Time.h"

#include <algorithm>
#include <vector>

namespace tovak {

namespace {

// The file counts seconds from the reference date and the system clock from its own epoch; this
// and the next function are each other's inverse and must change together.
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
    // An id not seen before was just created with a count of zero, so its first pick gives 1.
    r.count += 1;
    r.last = now;
    if (records.size() <= pruneAbove) return;
    std::vector<std::pair<std::chrono::system_clock::time_point, std::string>> byAge;
    byAge.reserve(records.size());
    for (const auto& [key, value] : records) byAge.emplace_back(value.last, key);
    // Sorts by time and then by id, which makes the choice among equal times repeatable. At 601
    // records the oldest 101 go, so the next pruning is 101 new ids away.
    std::sort(byAge.begin(), byAge.end());
    const std::size_t drop = records.size() - pruneTo;
    for (std::size_t i = 0; i < drop; ++i) records.erase(byAge[i].second);
}

std::int64_t PaletteUsage::bonus(const Record& record, std::chrono::system_clock::time_point now) {
    const double since = std::chrono::duration<double>(now - record.last).count();
    // A pick two hours ago is 7200 seconds old and gives 180. A time ahead of the clock gives a
    // negative age and counts as fresh, 260.
    std::int64_t recency = since < 3600 ? 260 : since < 86400 ? 180 : since < 604800 ? 90 : 20;
    // The count is used as stored: a negative count from a hand-edited file lowers the bonus.
    // Clamped first so that an absurd stored count cannot overflow the product.
    const std::int64_t count = std::clamp<std::int64_t>(record.count, -(std::int64_t(1) << 40), std::int64_t(1) << 40);
    // Eight picks give 360 and nine give 400 instead of 405, so the bonus tops out at 660. There
    // is no lower limit.
    const std::int64_t countPart = std::min<std::int64_t>(45 * count, 400);
    return recency + countPart;
}

std::string PaletteUsage::encoded() const {
    Json::Object members;
    for (const auto& [id, r] : records) {
        members.emplace(id, Json::object({{"count", Json(static_cast<long long>(r.count))}, {"last", referenceSeconds(r.last)}}));
    }
    return Json::object({{"records", Json(std::move(members))}}).data();
}

std::optional<std::unordered_map<std::string, PaletteUsage::Record>> PaletteUsage::decode(const Json& json) {
    const Json* list = json.find("records");
    if (!list || !list->isObject()) return std::nullopt;
    std::unordered_map<std::string, Record> out;
    for (const auto& [id, value] : *list->objectPtr()) {
        const Json* count = value.find("count");
        const Json* last = value.find("last");
        if (!count || !last) return std::nullopt;
        auto c = count->integer();
        auto l = last->number();
        // An integer is required: a count with a fraction is as malformed as a missing one.
        if (!c || !l || *count->number() != static_cast<double>(*c)) return std::nullopt;
        out.emplace(id, Record{*c, fromReferenceSeconds(*l)});
    }
    return out;
}

PaletteUsage PaletteUsage::load(const std::string& settingsFolder) {
    PaletteUsage usage;
    // Set before the read, so that save has its folder even when loading ends early with no
    // records.
    usage.folder_ = settingsFolder;
    try {
        BoundedRead read = readFileBounded(joinPath(settingsFolder, fileName), 64 * 1024 * 1024);
        if (!read.ok()) return usage;
        if (auto json = Json::parse(read.data)) {
            if (auto decoded = decode(*json)) usage.records = std::move(*decoded);
        }
    } catch (const std::exception&) {
        // Missing or unreadable: start with no records.
    }
    return usage;
}

void PaletteUsage::save() const {
    try {
        writeFileAtomically(joinPath(folder_, fileName), encoded());
    } catch (const std::exception& error) {
        logFailure("Ctrl+K 使用记录写入失败", error.what());
    }
}

} // namespace tovak
