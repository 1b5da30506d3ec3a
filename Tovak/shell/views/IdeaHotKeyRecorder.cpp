/*
 * Turns a key press into the stored form of a hot key and runs the row that records one. Starting
 * a recording puts an event filter on the whole application; presses then go through
 * hotKeyFromEvent, and an accepted key ends the recording by way of stopRecording and apply, which
 * write the model. Cancelling takes the same path with the key already stored, so the filter is
 * removed in one place. The widgets are redrawn by refresh from three things: the recording flag,
 * the problem text and the model's key.
 */
#include "Tovak/shell/views/IdeaHotKeyRecorder.h"

#include "Tovak/model/ModelObserver.h"
#include "Tovak/model/TovakModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace tovak {

namespace {

// The bits combine by OR: Ctrl+Alt is 0x1000 | 0x800 = 0x1800. Reading and writing the stored
// modifiers both use these, so changing a value would make saved keys mean something else.
constexpr std::uint32_t superBit = 0x100, shiftBit = 0x200, altBit = 0x800, ctrlBit = 0x1000;

} // namespace

QString hotKeyDisplayText(const IdeaHotKey& key) {
    QString text;
    if (key.modifiers & ctrlBit) text += "Ctrl+";
    if (key.modifiers & altBit) text += "Alt+";
    if (key.modifiers & shiftBit) text += "Shift+";
    if (key.modifiers & superBit) text += "Super+";
    return text + QString::fromStdString(key.key);
}

std::optional<IdeaHotKey> hotKeyFromEvent(const QKeyEvent& event) {
    const Qt::KeyboardModifiers flags = event.modifiers();
    std::uint32_t modifiers = 0;
    if (flags & Qt::ControlModifier) modifiers |= ctrlBit;
    if (flags & Qt::AltModifier) modifiers |= altBit;
    if (flags & Qt::ShiftModifier) modifiers |= shiftBit;
    if (flags & Qt::MetaModifier) modifiers |= superBit;
    IdeaHotKey key;
    key.keyCode = event.nativeVirtualKey();
    key.modifiers = modifiers;
    const int code = event.key();
    // Function keys are tested first because their Qt codes lie above 0x01000000 and the printable
    // test below would refuse them. The name comes from the distance to F1: F11 is 10 steps on, so
    // 10 + 1 gives "F11".
    if (code >= Qt::Key_F1 && code <= Qt::Key_F20) {
        key.key = "F" + std::to_string(code - Qt::Key_F1 + 1);
        return key;
    }
    // Shift is left out of this mask: Shift+A ends here with nothing, Ctrl+Shift+A goes on.
    if (!(modifiers & (ctrlBit | altBit | superBit))) return std::nullopt;
    // Space is 0x20, just under the 0x21 where the printable range starts, so it needs its own
    // branch and a readable name.
    if (code == Qt::Key_Space) {
        key.key = "Space";
        return key;
    }
    // Printable keys only: Qt names them by their upper-case character below 0x01000000.
    if (code < 0x21 || code >= 0x01000000) return std::nullopt;
    const char32_t point = char32_t(code);
    const QString name = QString::fromUcs4(&point, 1).toUpper();
    if (name.isEmpty() || name.at(0).isSpace()) return std::nullopt;
    key.key = name.left(1).toStdString();
    return key;
}

IdeaHotKeyRecorder::IdeaHotKeyRecorder(TovakModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("idea-hot-key-recorder");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    problemLabel_ = new QLabel;
    problemLabel_->setStyleSheet("color: #d03030;");
    row->addWidget(problemLabel_);
    button_ = new QPushButton;
    button_->setObjectName("idea-hot-key-button");
    connect(button_, &QPushButton::clicked, this, &IdeaHotKeyRecorder::toggleRecording);
    row->addWidget(button_);
    restore_ = new QPushButton(QString::fromUtf8("恢复默认"));
    restore_->setFlat(true);
    connect(restore_, &QPushButton::clicked, this, &IdeaHotKeyRecorder::restoreDefault);
    row->addWidget(restore_);
    row->addStretch(1);
    // A key changed elsewhere in the model also reaches the button's text through this observer.
    observer_ = new ModelObserver(model_, {PropertyId::ideaHotKey}, [this] { refresh(); }, this);
    refresh();
}

// Takes the filter off the application before this object goes. The child widgets that refresh
// touches still exist here, as the QWidget base deletes them later.
IdeaHotKeyRecorder::~IdeaHotKeyRecorder() { stopRecording(std::nullopt); }

void IdeaHotKeyRecorder::toggleRecording() {
    if (recording_) stopRecording(std::nullopt);
    else startRecording();
}

void IdeaHotKeyRecorder::startRecording() {
    problem_.clear();
    recording_ = true;
    // The app-wide filter sees every key press before any shortcut or widget does.
    QCoreApplication::instance()->installEventFilter(this);
    refresh();
}

// Ends a recording with the given key, or with the stored one when there is none. The filter is
// removed even if nothing is being recorded, which Qt allows; the application object may already
// be gone at exit.
void IdeaHotKeyRecorder::stopRecording(std::optional<IdeaHotKey> key) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (!recording_) return;
    recording_ = false;
    apply(key.value_or(model_.settings.ideaHotKey.get()));
}

void IdeaHotKeyRecorder::apply(const IdeaHotKey& key) {
    // An equal key is not written, so a cancelled recording causes no change in the model.
    if (!(model_.settings.ideaHotKey.get() == key)) model_.settings.ideaHotKey = key;
    problem_.clear();
    refresh();
}

void IdeaHotKeyRecorder::restoreDefault() { apply(IdeaHotKey{}); }

// Returning true ends an event's delivery. Only shortcut overrides and key presses are held back;
// mouse events pass, so a click on the button can still cancel the recording.
bool IdeaHotKeyRecorder::eventFilter(QObject*, QEvent* event) {
    if (!recording_) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keeps the menus' keys from firing: the press is the recorder's.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* press = static_cast<QKeyEvent*>(event);
    const int code = press->key();
    if (code == Qt::Key_Escape) {
        stopRecording(std::nullopt);
        return true;
    }
    // A modifier on its own is the start of a combination, not one.
    if (code == Qt::Key_Control || code == Qt::Key_Alt || code == Qt::Key_Shift || code == Qt::Key_Meta ||
        code == Qt::Key_Super_L || code == Qt::Key_Super_R || code == Qt::Key_AltGr)
        return true;
    if (auto key = hotKeyFromEvent(*press)) {
        stopRecording(key);
    } else {
        problem_ = QString::fromUtf8(missingModifier);
        refresh();
    }
    return true;
}

// A hidden row must not go on recording, or the filter would keep swallowing the application's key
// presses.
void IdeaHotKeyRecorder::hideEvent(QHideEvent* event) {
    stopRecording(std::nullopt);
    QWidget::hideEvent(event);
}

void IdeaHotKeyRecorder::refresh() {
    const IdeaHotKey& key = model_.settings.ideaHotKey.get();
    button_->setText(recording_ ? QString::fromUtf8(recordingTitle) : hotKeyDisplayText(key));
    // Restoring is offered only between recordings and only when the stored key differs from a
    // default-constructed one.
    restore_->setVisible(!recording_ && !(key == IdeaHotKey{}));
    problemLabel_->setText(problem_);
    problemLabel_->setVisible(!problem_.isEmpty());
}

} // namespace tovak
