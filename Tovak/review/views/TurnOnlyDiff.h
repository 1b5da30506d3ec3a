#pragma once
// The read-only comparison of what one agent turn did to one file, laid by the review page over
// the room the hunk list leaves above that file's hunks while the file's "只看这一轮" switch is
// on: the file before the turn against the file as the turn left it, with the note the turn's
// record calls for. The present hunks stay below it and remain the only place to decide.
//
// It loads when its key (turn and path) is set and again when the key changes; a result for an
// older key is dropped, and the earlier comparison stays on screen until the new one arrives.
#include "Tovak/diff/DiffActions.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/review/TurnDiff.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace tovak {

class DiffListView;
class WaitingIndicator;

class TurnOnlyDiff : public QWidget {
    Q_OBJECT
public:
    TurnOnlyDiff(TovakModel& model, QWidget* parent = nullptr);

    // Shows the comparison of `path` in turn `batch`; a new key loads it (again).
    void load(const std::string& batch, const std::string& path, bool unified);
    // Takes the theme's fonts and colours again (the page calls it when it refreshes).
    void restyle();
    const std::string& batch() const { return batch_; }
    const std::string& path() const { return path_; }
    bool loaded() const { return loaded_; }
    const std::optional<review::TurnDiff>& result() const { return result_; }
    QLabel* noteLabel() const { return note_; }
    DiffListView* comparison() const { return list_; }
    WaitingIndicator* waiting() const { return waiting_; }

    static constexpr int listHeight = 480;  // the comparison scrolls within this at most

signals:
    // The height the page must leave for it changed.
    void heightChanged();

private:
    void present();

    TovakModel& model_;
    ReadOnlyDiffActions actions_;
    std::string batch_, path_;
    bool unified_ = false;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
    std::optional<review::TurnDiff> result_;
    QLabel* title_;
    QLabel* note_;
    QLabel* diffNotice_;
    DiffListView* list_;
    WaitingIndicator* waiting_;
    QLabel* footer_;
};

} // namespace tovak
