#pragma once
// The settings row that records the quick-note hot key. While it records, every key press of the
// app (its own shortcuts and Esc included) reaches only the recorder: Esc cancels, a valid
// combination is stored in the model (which saves it), anything else shows what is missing and
// keeps recording. A key is valid when it is F1–F20, with or without modifiers, or any other
// printable key with at least one of Ctrl, Alt or Super (Shift alone is not enough).
//
// Registering the combination with the desktop belongs to the quick notes; until they arrive a
// recorded key is always accepted. Key codes here are X11 key symbols (the stored default, 103
// with "F11", is the one the quick notes map); modifiers keep the stored bits: Super 0x100,
// Shift 0x200, Alt 0x800, Ctrl 0x1000.
#include "Tovak/workspace/PreferenceValues.h"

#include <QWidget>

#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace tovak {

class ModelObserver;
class TovakModel;

// "Ctrl+Alt+F11": the modifiers in the stored order (Ctrl, Alt, Shift, Super), then the key.
QString hotKeyDisplayText(const IdeaHotKey& key);
// The hot key a key press makes, or nothing when it is not acceptable.
std::optional<IdeaHotKey> hotKeyFromEvent(const QKeyEvent& event);

class IdeaHotKeyRecorder final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* recordingTitle = "按下新的快捷键…";
    static constexpr const char* missingModifier = "要带上 Ctrl、Alt 或 Super（F 键可以单独用）";

    explicit IdeaHotKeyRecorder(TovakModel& model, QWidget* parent = nullptr);
    ~IdeaHotKeyRecorder() override;

    bool recording() const { return recording_; }
    void toggleRecording();
    void stopRecording(std::optional<IdeaHotKey> key);
    void restoreDefault();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startRecording();
    void apply(const IdeaHotKey& key);
    void refresh();

    TovakModel& model_;
    bool recording_ = false;
    QString problem_;
    QLabel* problemLabel_ = nullptr;
    QPushButton* button_ = nullptr;
    QPushButton* restore_ = nullptr;
    ModelObserver* observer_ = nullptr;
};

} // namespace tovak
