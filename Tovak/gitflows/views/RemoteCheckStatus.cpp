/*
 * Shows the last remote check's text as a small centred label. Model changes drive refresh, which
 * hides the label when remoteCheckText has nothing to say.
 */
#include "Tovak/gitflows/views/RemoteCheckStatus.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"

namespace tovak {

RemoteCheckStatus::RemoteCheckStatus(TovakModel& model, QWidget* parent) : QLabel(parent), model_(model) {
    setObjectName("remote-check-status");
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    setForegroundRole(QPalette::PlaceholderText);
    // These properties feed the text; the refresh call below fills the label at construction,
    // without waiting for a change.
    new ModelObserver(model, {PropertyId::snapshot, PropertyId::fetchJobs, PropertyId::fetchProblem, PropertyId::lastFetch},
                      [this] { refresh(); }, this);
    refresh();
}

void RemoteCheckStatus::refresh() {
    const std::optional<std::string> text = remoteCheckText(model_);
    setVisible(text.has_value());
    setText(flowviews::qs(text.value_or("")));
}

} // namespace tovak
