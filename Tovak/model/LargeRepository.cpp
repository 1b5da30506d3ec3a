// Large-repository mode: offered after two slow status reads in a row, never again once declined;
// stored per project beside the remembered history scope and branch-list state. Every change
// of a project's preferences is made in both the observed project list and the saved record.
#include "Tovak/model/TovakModel.h"

#include <QPointer>

namespace tovak {

namespace {
constexpr double slowStatusSeconds = 0.3;
} // namespace

// The texts of the mode say what runs here: git on Linux has no built-in file-system monitor, so
// the mode turns on the untracked cache only and starts no background process.
const char* const largeRepositoryOnDetails = "读取状态改用 Git 的未跟踪文件缓存（这里的 Git 没有内置的文件监视，不会在后台启动进程）。";
const char* const largeRepositoryOffDetails = "读取状态回到普通方式。";

void TovakModel::editProjectPreferences(const std::string& projectPath,
                                        const std::function<void(ProjectPreferences&)>& edit) {
    const auto& list = project.projects.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const ProjectPreferences& p) { return p.rootPath == projectPath; });
    if (it != list.end()) {
        const auto index = static_cast<size_t>(it - list.begin());
        project.projects.modify([&](ProjectList& projects) { edit(projects[index]); });
    }
    for (auto& p : preferences.projects) {
        if (p.rootPath == projectPath) {
            edit(p);
            break;
        }
    }
    scheduleSave();
}

void TovakModel::noteStatusDuration(double seconds) {
    const OptionalText& url = project.repositoryURL;
    const auto record = url ? projectPreferences(*url) : std::nullopt;
    if (!record || record->largeRepository || record->largeRepositoryDeclined || seconds <= slowStatusSeconds) {
        project.slowStatusCount = 0;
        return;
    }
    project.slowStatusCount += 1;
    if (project.slowStatusCount >= 2 && !project.largeRepositoryOffer) {
        project.largeRepositoryOffer = true;
        project.lastSlowStatus = seconds;
    }
}

bool TovakModel::largeRepository() const {
    const OptionalText& url = project.repositoryURL;
    const auto record = url ? projectPreferences(*url) : std::nullopt;
    return record && record->largeRepository;
}

void TovakModel::setLargeRepository(bool on) {
    if (!project.repositoryURL->has_value() || !project.repository) return;
    setLargeRepository(on, *project.repositoryURL.get());
    project.largeRepositoryOffer = false;
    auto repository = project.repository;
    QPointer<TovakModel> self(this);
    runner_->run(this, TaskHandle(), [repository, on](std::stop_token) {
               repository->setLargeRepository(on);
               return Done{};
           }).then([self](const Outcome<Done>&) {
        if (self) self->refreshStatus(false, false);
    });
    appendActivity(on ? "已打开大仓库模式" : "已关闭大仓库模式", on ? largeRepositoryOnDetails : largeRepositoryOffDetails, false);
}

void TovakModel::declineLargeRepositoryOffer() {
    if (!project.repositoryURL->has_value()) return;
    declineLargeRepository(*project.repositoryURL.get());
    project.largeRepositoryOffer = false;
}

void TovakModel::setLargeRepository(bool on, const std::string& projectPath) {
    editProjectPreferences(projectPath, [on](ProjectPreferences& p) {
        p.largeRepository = on;
        if (on) p.largeRepositoryDeclined = false;
    });
}

void TovakModel::declineLargeRepository(const std::string& projectPath) {
    editProjectPreferences(projectPath, [](ProjectPreferences& p) { p.largeRepositoryDeclined = true; });
}

void TovakModel::setHistoryScope(const HistoryScope& scope, const std::string& projectPath) {
    editProjectPreferences(projectPath, [&scope](ProjectPreferences& p) {
        switch (scope.kind) {
        case HistoryScope::Kind::allBranches: p.historyMode = "all"; break;
        case HistoryScope::Kind::currentBranch:
        case HistoryScope::Kind::focus: p.historyMode = "focus"; break;
        case HistoryScope::Kind::refs:
            p.historyMode = "custom";
            p.historyRefs = scope.refs;
            break;
        }
    });
}

void TovakModel::setHistoryBranchListHidden(bool hidden, const std::string& projectPath) {
    editProjectPreferences(projectPath, [hidden](ProjectPreferences& p) { p.historyBranchListHidden = hidden; });
}

} // namespace tovak
