#pragma once
// The closing note of the commit composer: which work-tree changes the next commit leaves out,
// whole files and files of which only the staged part goes in. Read from the snapshot alone.
#include "Tovak/model/TovakModel.h"

#include <QWidget>

class QLabel;

namespace tovak {

class ModelObserver;

class CommitExclusionNote : public QWidget {
    Q_OBJECT
public:
    explicit CommitExclusionNote(TovakModel& model, QWidget* parent = nullptr);
    void refresh();
    QStringList lines() const;

    // The file names of the first two paths joined by "、", then " 等" for three or more.
    static QString names(const std::vector<std::string>& paths);

private:
    TovakModel& model_;
    QLabel* leftOut_;
    QLabel* partly_;
    ModelObserver* observer_;
};

} // namespace tovak
