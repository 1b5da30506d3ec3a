/*
 * Builds two overlay widgets from the parts a factory hands out, where a null part just leaves its
 * place empty. The notices are assembled once; the assist card is judged again whenever the assist
 * or the page content changes, and a single fade carries the result.
 */
#include "Tovak/window/views/TopNotices.h"

#include "Tovak/layout/PerfLog.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/window/views/FadePresence.h"
#include "Tovak/window/views/PaneCardFactory.h"

#include <QVBoxLayout>

namespace tovak {

// An assist in another mode than explain gives false even on the diff page, so it still floats.
bool showsAssistBeside(const TovakModel& model) {
    const auto& assist = model.settings.aiAssist.get();
    const TovakContent content = model.changes.content;
    return assist && assist->mode == AIAssistState::Mode::explain &&
           (content == TovakContent::diff || content == TovakContent::allChanges);
}

TopNotices::TopNotices(TovakModel& model, PaneCardFactory& parts, QWidget* parent) : QWidget(parent) {
    PerfLog::shared().countBody("TopNotices");
    setObjectName("top-notices");
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 4, 0, 0);
    stack->setSpacing(8);
    if (QWidget* capsule = parts.makeActivityCapsule(model)) stack->addWidget(capsule, 0, Qt::AlignHCenter);
    if (QWidget* offer = parts.makeLargeRepositoryOffer(model)) stack->addWidget(offer, 0, Qt::AlignHCenter);
}

FloatingAssist::FloatingAssist(TovakModel& model, PaneCardFactory& parts, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("floating-assist");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    card_ = parts.makeAssistCard(model);
    if (card_) stack->addWidget(card_);
    // The card fades in and out with the disclosure spring (a short fade under reduce motion).
    fade_ = FadePresence::fading(this, Motion::disclose());
    new ModelObserver(model_, {PropertyId::aiAssist, PropertyId::content}, [this] { refresh(); }, this);
    refresh();
}

// shown_ holds the decision alone and can be true with no card; the fade also requires one. With
// an explain assist open, going from the diff page to one that is neither diff nor all changes
// turns it from false to true.
void FloatingAssist::refresh() {
    PerfLog::shared().countBody("FloatingAssist");
    shown_ = model_.settings.aiAssist->has_value() && !showsAssistBeside(model_);
    fade_->setShown(shown_ && card_);
}

} // namespace tovak
