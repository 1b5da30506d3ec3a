#include "Tovak/workspace/PaneColumns.h"

#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/Uuid.h"

#include <cmath>

namespace tovak {

namespace {

std::optional<PaneColumn> readColumn(const Json& value) {
    if (!value.isObject()) return std::nullopt;
    PaneColumn c;
    const Json* id = value.find("id");
    const Json* tabs = value.find("tabs");
    const Json* diff = value.find("isDiff");
    if (!id || !id->isString() || !isUuidText(*id->stringPtr())) return std::nullopt;
    if (!tabs || !tabs->isArray() || !diff || !diff->isBool()) return std::nullopt;
    c.id = canonicalUuid(*id->stringPtr());
    for (const Json& t : *tabs->arrayPtr()) {
        if (!t.isString()) return std::nullopt;
        c.tabs.push_back(*t.stringPtr());
    }
    if (const Json* sel = value.find("selected"); sel && !sel->isNull()) {
        if (!sel->isString()) return std::nullopt;
        c.selected = *sel->stringPtr();
    }
    c.isDiff = *diff->boolean();
    return c;
}

} // namespace

PaneColumns PaneColumns::empty() {
    PaneColumns p;
    p.columns.push_back(PaneColumn{makeUuid(), {}, std::nullopt, false});
    p.fractions = {1.0};
    p.activeID = p.columns.front().id;
    return p;
}

const PaneColumn& PaneColumns::activeColumn() const {
    for (const auto& c : columns)
        if (c.id == activeID) return c;
    return columns.front();
}

Json PaneColumns::toJson() const {
    Json list = Json::array();
    for (const auto& c : columns) {
        Json col = Json::object({{"id", c.id}, {"tabs", textListJson(c.tabs)}, {"isDiff", c.isDiff}});
        setIfPresent(col, "selected", c.selected);
        list.push(std::move(col));
    }
    Json fr = Json::array();
    for (double f : fractions) fr.push(f);
    return Json::object({{"columns", std::move(list)}, {"fractions", std::move(fr)}, {"activeID", activeID}});
}

PaneColumns PaneColumns::fromJson(const Json& value) {
    FieldReader r(value, "窗格分栏");
    std::vector<PaneColumn> read;
    if (const Json* list = r.member("columns"); list && list->isArray()) {
        for (const Json& item : *list->arrayPtr()) {
            auto c = readColumn(item);
            if (!c) {
                read.clear();
                break;
            }
            read.push_back(std::move(*c));
        }
    }
    if (read.size() > 3) read.resize(3);
    PaneColumns out;
    bool haveDiff = false;
    for (auto& c : read) {
        if (c.isDiff) {
            if (haveDiff) continue;
            haveDiff = true;
        }
        out.columns.push_back(std::move(c));
    }
    bool haveTab = false;
    for (const auto& c : out.columns) haveTab = haveTab || !c.isDiff;
    if (!haveTab) out.columns = {PaneColumn{makeUuid(), {}, std::nullopt, false}};
    std::vector<double> fractions;
    if (const Json* fr = r.member("fractions"); fr && fr->isArray()) {
        for (const Json& f : *fr->arrayPtr()) {
            if (!f.isNumber()) {
                fractions.clear();
                break;
            }
            fractions.push_back(*f.number());
        }
    }
    bool usable = fractions.size() == out.columns.size();
    double sum = 0;
    for (double f : fractions) {
        usable = usable && std::isfinite(f) && f > 0;
        sum += f;
    }
    const double n = static_cast<double>(out.columns.size());
    for (size_t i = 0; i < out.columns.size(); ++i) out.fractions.push_back(usable ? fractions[i] / sum : 1.0 / n);
    std::optional<std::string> active;
    if (const Json* a = r.member("activeID"); a && a->isString() && isUuidText(*a->stringPtr())) {
        active = canonicalUuid(*a->stringPtr());
    }
    for (const auto& c : out.columns) {
        if (!c.isDiff && active && c.id == *active) out.activeID = c.id;
    }
    if (out.activeID.empty()) {
        for (const auto& c : out.columns) {
            if (!c.isDiff) {
                out.activeID = c.id;
                break;
            }
        }
    }
    return out;
}

} // namespace tovak
