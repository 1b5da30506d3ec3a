#pragma once
// Keys the review page's diffs off the main thread as they arrive. The first seen mark of a page
// needs the content key of every changed line on it, and hashing a page of tens of thousands of
// lines on the main thread would stall that key press; keys are a pure function of a diff's
// content, so workers compute them from copies of the changed lines as soon as the diffs are in
// the model, and the results are stored in the model's line-key cache back on the main thread,
// by name (file key and fingerprints) — a result for diffs that changed meanwhile is dropped.
// Nothing waits for it: a key asked for before its result is back is computed where it is asked.
// It lives as long as its parent (the page); a result that comes back after it is gone is dropped.
#include "Tovak/model/TovakModel.h"

#include <QObject>

#include <cstddef>
#include <set>
#include <string>

namespace tovak::review {

class LineKeyWarmer final : public QObject {
    Q_OBJECT

public:
    // Starts on the diffs already in `allChanges`, and again on each change of them.
    explicit LineKeyWarmer(TovakModel& model, QObject* parent = nullptr);
    ~LineKeyWarmer() override;

    // Sends the diffs of `allChanges` whose keys are neither cached nor being computed.
    void warm();
    // Diffs whose keys are being computed.
    size_t pending() const { return pending_.size(); }

signals:
    // A result was stored and nothing is being computed any more.
    void keyed();

private:
    TovakModel& model_;
    std::set<std::string> pending_;  // names
    TaskHandle task_;
};

} // namespace tovak::review
