#pragma once
// Sheets of a window are overlays inside it: a dimmed layer over the whole window with the sheet's
// card in the middle. The one outside-click rule for every sheet lives here: a left or right
// press on the layer outside the card calls the dismiss action (which resets the model flag that
// shows the sheet) and is swallowed, so nothing under it is pressed; a press inside the card works
// as usual; other buttons do nothing. Alerts and confirmations (`Kind::alert`) are exempt and
// must be answered. With no dismiss action a click is still swallowed.
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tovak {

class SheetOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { sheet, alert };

    // Covers `window` (its parent) and follows its size; hidden until `present`.
    explicit SheetOverlay(QWidget* window, Kind kind = Kind::sheet);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void setDismissAction(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }
    Kind kind() const { return kind_; }

    void present();
    void dismissNow(); // hides without calling the action

    // The card's rectangle in overlay coordinates.
    QRect cardRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void layoutCard();

    Kind kind_;
    QPointer<QWidget> content_;
    std::function<void()> dismiss_;
};

} // namespace tovak
