/*
 * Turns the model's current values into one plain value for the status bar, so the result doesn't
 * follow later model changes. Activity, notice, repository counts and folder are worked out apart
 * from each other, so one may be missing while the others show.
 */
#include "Tovak/window/StatusBarState.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/review/ReviewDoneSummary.h"
#include "Tovak/window/WindowValues.h"

#include "TovakCore/base/FileIO.h"

#include <algorithm>

namespace tovak {

StatusBarState StatusBarState::of(const TovakModel& model) {
    StatusBarState s;
    const ProjectGroup& project = model.project;
    s.busy = project.busy;
    const bool hasSnapshot = project.hasSnapshot;
    if (s.busy) {
        s.indicator = Indicator::waiting;
        s.activityText = project.projectReadStatus->value_or("正在执行…");
    } else {
        s.indicator = hasSnapshot ? Indicator::ready : Indicator::noProject;
        s.activityText = hasSnapshot ? "就绪" : "选择仓库开始";
    }
    const std::string& status = project.preferencesStatus;
    // An empty status and the two routine success texts give no notice; other texts do, with the
    // preferences path as help.
    if (!status.empty() && status != "已保存个人配置" && status != "配置已载入") {
        s.notice = status;
        s.noticeFailed = status.find("失败") != std::string::npos;
        s.noticeHelp = model.store().path();
    }
    if (const auto& snapshot = project.snapshot.get()) {
        s.repository = true;
        s.unstaged = std::count_if(snapshot->files.begin(), snapshot->files.end(), [](const FileChange& f) { return f.hasWorking(); });
        s.staged = stagedFileCount(model);
        s.inReview = model.review.inReviewCount;
        // Needs inReview, set just above, to leave commits under review out of this count.
        s.unpushed = unpushedOutsideReview(&*snapshot, s.inReview);
        // A missing or negative count becomes 0.
        s.behind = std::max<std::int64_t>(snapshot->behind.value_or(0), 0);
        if (snapshot->operation)
            s.operation = *snapshot->operation == RepositoryOperation::merge ? "合并中" : "变基中";
    }
    if (const auto& url = project.repositoryURL.get()) {
        s.folderName = lastPathComponent(*url);
        s.folderHelp = *url + "\n点按在文件管理器中显示";
    }
    return s;
}

} // namespace tovak
