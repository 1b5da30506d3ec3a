#pragma once
// The two diff settings the whole app shares, each bound two-way to the model: the layout picker
// (自动 / 并排 / 统一) and the check box that folds white-space-only hunks. The model remembers
// both in the personal configuration; the owner of a diff header places them.
#include "Tovak/model/TovakModel.h"

#include <QCheckBox>
#include <QWidget>

namespace tovak {

class ModelObserver;
class ThemedSegmented;

class DiffLayoutPicker : public QWidget {
    Q_OBJECT
public:
    explicit DiffLayoutPicker(TovakModel& model, QWidget* parent = nullptr);
    ThemedSegmented& segments() const { return *segments_; }

private:
    void refresh();
    TovakModel& model_;
    ThemedSegmented* segments_;
    ModelObserver* observer_;
};

class WhitespaceFoldToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit WhitespaceFoldToggle(TovakModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    TovakModel& model_;
    ModelObserver* observer_;
};

} // namespace tovak
