/*
 * Sorts worktrees into the lists the sheet shows and builds the sheet's texts from them. The code
 * holds no state: the lists are copies made from the statuses passed in, and the current time and
 * home folder come in as arguments, so equal input gives equal output.
 */
#include "Tovak/window/WorktreeSheetState.h"

#include "TovakCore/base/Unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovak {

WorktreeSheetLists WorktreeSheetLists::of(const std::vector<WorktreeStatus>& others) {
    WorktreeSheetLists lists;
    for (const WorktreeStatus& w : others) (w.hasWork() ? lists.pending : lists.clean).push_back(w);
    // A worktree without a modified time counts as minus infinity and so goes last. Two of them
    // compare as equal, and the stable sort then keeps their input order.
    auto newestFirst = [](const WorktreeStatus& a, const WorktreeStatus& b) {
        const double lowest = -std::numeric_limits<double>::infinity();
        return a.modified.value_or(lowest) > b.modified.value_or(lowest);
    };
    std::stable_sort(lists.pending.begin(), lists.pending.end(), newestFirst);
    std::stable_sort(lists.clean.begin(), lists.clean.end(), newestFirst);
    // Filled after clean is sorted, so cleanable gets the same order without a sort of its own.
    for (const WorktreeStatus& w : lists.clean)
        if (w.canRemove()) lists.cleanable.push_back(w);
    return lists;
}

namespace WorktreeSheetText {

// Works on elapsed seconds and cuts fractions off: 90 s before now gives "1 分钟前", 29 days give 4
// weeks. Each limit relies on the earlier ones having returned, so their order matters.
std::string relativeDate(double then, double now) {
    const double seconds = now - then;
    const bool future = seconds < 0;
    const double d = std::abs(seconds);
    auto say = [&](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (future ? "后" : "前");
    };
    if (d < 60) return future ? "马上" : "刚刚";
    if (d < 3600) return say(static_cast<long long>(d / 60), "分钟");
    if (d < 86400) return say(static_cast<long long>(d / 3600), "小时");
    // Elapsed time decides here, not the calendar: 30 hours ago is "昨天", while 20 hours ago stays
    // in hours even across midnight.
    if (d < 86400 * 2) return future ? "明天" : "昨天";
    if (d < 86400 * 7) return say(static_cast<long long>(d / 86400), "天");
    if (d < 86400 * 30) return say(static_cast<long long>(d / (86400 * 7)), "周");
    if (d < 86400 * 365) return say(static_cast<long long>(d / (86400 * 30)), "个月");
    return say(static_cast<long long>(d / (86400 * 365)), "年");
}

std::string summary(const WorktreeStatus& w, double now) {
    std::vector<std::string> parts;
    if (w.unreadable) parts.push_back("读不到状态");
    if (w.changes > 0) parts.push_back(std::to_string(w.changes) + " 个文件没提交");
    if (w.ownCommits > 0) parts.push_back(std::to_string(w.ownCommits) + " 个提交只在这里");
    // Has to come before the head and date parts are added, since it takes an empty list to mean
    // that nothing above applied.
    if (w.ownCommits <= 0 && parts.empty()) parts.push_back("没有改动");
    if (!w.info.branch && w.info.head) parts.push_back("停在 " + graphemePrefix(*w.info.head, 7));
    if (w.modified) parts.push_back(relativeDate(*w.modified, now));
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
    return out;
}

std::string shownPath(const std::string& path, const std::string& home) {
    // An empty home would be found at every position without moving the search on, so the loop
    // below would never end.
    if (home.empty()) return path;
    std::string out;
    size_t at = 0;
    // The search goes on behind each hit: with home "/home/u", "/home/u/p" becomes "~/p".
    for (size_t hit; (hit = path.find(home, at)) != std::string::npos; at = hit + home.size())
        out += path.substr(at, hit - at) + "~";
    return out + path.substr(at);
}

Confirmation confirmation(const std::vector<WorktreeStatus>& confirming) {
    const std::string several = "会删掉这些文件夹，分支保留。它们都没有未提交的改动，不会丢东西。";
    if (confirming.size() == 1) {
        const WorktreeStatus& w = confirming.front();
        const std::string name = w.info.branch ? *w.info.branch : w.folder();
        return {"清理工作树「" + name + "」？", "清理",
                w.info.branch ? several : "会删掉这个文件夹。它没有未提交的改动，停在的提交别的分支上也有，不会丢东西。"};
    }
    const std::string count = std::to_string(confirming.size());
    return {"清理 " + count + " 个没有改动的工作树？", "清理 " + count + " 个", several};
}

} // namespace WorktreeSheetText

} // namespace tovak
