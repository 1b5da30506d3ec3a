#pragma once
// The commit composer's main button: the theme's prominent face drawn by the app style, with a
// label of its own on top so that the staged count rolls when it changes and a phase change
// (commit, committed, push) cross-fades the old label out and the new one in; instrument themes
// add "Ctrl+↩". Over it lies the confirmation flash, the button's shape filled in the added colour
// that springs in while a new commit is confirmed and carries "已提交 …", and instrument themes
// sweep a line along its foot. text() stays the whole label (accessibility reads it).
#include "Tovak/changes/CommitComposerState.h"

#include <QPushButton>

namespace tovak {

class CommitSweepLine;
class MotionAnimation;
class MotionContent;

class CommitActionButton final : public QPushButton {
    Q_OBJECT
public:
    explicit CommitActionButton(Clock* clock = nullptr, QWidget* parent = nullptr);
    // The phase and its label; the count rolls when only the number changed.
    void setPhase(commitcomposer::ButtonPhase phase, const QString& label, const QString& committedLabel,
                  const std::optional<QString>& committedID);
    commitcomposer::ButtonPhase phase() const { return phase_; }
    double flashOpacity() const { return flash_; }
    MotionAnimation& flashAnimation() const { return *flashAnim_; }
    MotionContent& labelContent() const { return *phaseLabel_; }
    MotionContent& countContent() const { return *countLabel_; }
    CommitSweepLine* sweepLine() const { return sweep_; }
    // The flash's fill shape in the button's rectangle (clay: lifted 3 points off the bottom).
    QPainterPath flashShape() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    commitcomposer::ButtonPhase phase_ = commitcomposer::ButtonPhase::commit;
    QString committedLabel_;
    double flash_ = 0;
    MotionAnimation* flashAnim_;
    MotionContent* phaseLabel_;
    MotionContent* countLabel_;
    bool phaseChanging_ = false;
    CommitSweepLine* sweep_;
};

} // namespace tovak
