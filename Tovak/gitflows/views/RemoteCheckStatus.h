#pragma once
// The status line of the last remote check in small secondary text, centred: hidden without a
// snapshot. Used under the review-done panel's rows and as the toolbar button's help.
#include <QLabel>

namespace tovak {

class TovakModel;

class RemoteCheckStatus final : public QLabel {
    Q_OBJECT
public:
    explicit RemoteCheckStatus(TovakModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    TovakModel& model_;
};

} // namespace tovak
