#pragma once
// The ref prompts of a window: whenever the model's `refPrompt` holds a request, an alert card
// over the window asks for it — a name field (new branch, tracking branch's local name, new
// name, tag and its optional message, with the hint for what was typed) or a confirmation
// (delete a branch or a tag, stop tracking an ignored file). Answering hands the typed text to
// the flows, which run the action with undo; cancelling or Esc clears the request.
#include "Tovak/theme/views/SheetOverlay.h"

#include <QObject>
#include <QPointer>

#include <string>

class QWidget;

namespace tovak {

class TovakModel;
struct RefPrompt;

class RefPrompts final : public QObject {
    Q_OBJECT
public:
    RefPrompts(TovakModel& model, QWidget* window);
    ~RefPrompts() override;
    void refresh();
    SheetOverlay* overlay() const { return overlay_; }

    // The texts of one prompt, for the card.
    struct Texts {
        std::string title;
        std::string message;
        std::string confirm;
        bool asksName = false;
        bool asksMessage = false;
        std::string prefilled;
        bool destructive = false;
    };
    static Texts texts(const RefPrompt& prompt);

private:
    TovakModel& model_;
    QPointer<SheetOverlay> overlay_;
    struct Card;
    Card* card_ = nullptr;  // the overlay's child
};

} // namespace tovak
