/*
 * Chooses what the status bar's companion shows. Any observed model change runs refresh, which
 * first looks for a new commit, then takes the model's general status and lays a running
 * celebration over it. The timer that ends a celebration calls refresh too, so mark, text and
 * colour are set in one place.
 */
#include "Tovak/window/views/CompanionStatusItem.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/window/WindowPeers.h"
#include "Tovak/window/views/TokenLabel.h"

#include <QHBoxLayout>

namespace tovak {

CompanionStatusItem::CompanionStatusItem(TovakModel& model, WindowPeers& peers, QWidget* parent)
    : QWidget(parent), model_(model), peers_(peers) {
    setObjectName("companion-status-item");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    mark_ = new CompanionMark(CompanionState::sleep, 16, false);
    row->addWidget(mark_);
    text_ = new TokenLabel({}, ThemeToken::secondaryText, 10);
    text_->setObjectName("companion-status-text");
    row->addWidget(text_);
    // Seeded before the first refresh, so a commit already in the model when the item is created
    // is not celebrated.
    lastSeen_ = model_.commit.lastCommit.get();
    new ModelObserver(model_,
                      {PropertyId::errorMessage, PropertyId::projectReadStatus, PropertyId::busy, PropertyId::capsule,
                       PropertyId::agentSessions, PropertyId::agentSession, PropertyId::commitSuggestion,
                       PropertyId::hasSnapshot, PropertyId::lastCommit},
                      [this] { refresh(); }, this);
    refresh();
}

QString CompanionStatusItem::shownText() const { return text_->text(); }

void CompanionStatusItem::refresh() {
    const std::optional<CommitToast>& commit = model_.commit.lastCommit.get();
    // refresh runs for many properties, and this comparison picks out a changed commit. If the
    // commit merely goes away, lastSeen_ follows and a running celebration continues.
    if (commit != lastSeen_) {
        lastSeen_ = commit;
        if (commit) {
            celebrating_ = commit;
            // The timer needs its own copy, because celebrating_ may hold a newer commit by the
            // time it fires; the comparison then fails and the newer one stays.
            const CommitToast celebrated = *commit;
            celebrationEnd_ = model_.clock().schedule(
                std::chrono::milliseconds(int(CompanionMotion::celebrationSeconds * 1000)), [this, celebrated] {
                    if (celebrating_ == celebrated) celebrating_.reset();
                    refresh();
                });
        }
    }
    CompanionStatus status = companionStatus(model_, peers_.agentAnswering());
    // An error or attention state only covers the celebration: celebrating_ stays set, so success
    // shows again if that state ends before the timer does.
    if (celebrating_ && status.state != CompanionState::attention && status.state != CompanionState::error) {
        status.state = CompanionState::success;
        status.text = "已提交 " + celebrating_->id.substr(0, 7);
    }
    if (!status.text) status.text = model_.project.hasSnapshot ? "就绪" : "选择仓库开始";
    mark_->setState(status.state);
    text_->setText(qs(*status.text));
    // Uses the state after the celebration was laid over it, so a celebration has the ordinary
    // secondary colour.
    text_->setToken(status.state == CompanionState::error       ? ThemeToken::removed
                    : status.state == CompanionState::attention ? ThemeToken::modified
                                                                : ThemeToken::secondaryText);
    setAccessibleName(text_->text());
}

} // namespace tovak
