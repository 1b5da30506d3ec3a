#pragma once
// The tray icon's label over the project board: the plain icon and "Tovak：都收好了" while no
// project needs the user, otherwise the count drawn on the icon (a tray icon has no text beside
// it here) and the sentence with it as tooltip. It follows the board's attention changes.
#include "Tovak/shell/ShellProjectBoard.h"
#include "Tovak/shell/TrayLabel.h"

#include <QIcon>
#include <QObject>

#include <optional>
#include <string>

class QSystemTrayIcon;

namespace tovak {

class TrayAttention final : public QObject {
    Q_OBJECT

public:
    // `base`: the tray's own icon; the count is drawn over a copy of it.
    TrayAttention(QSystemTrayIcon& tray, ShellProjectBoard& board, QIcon base, QObject* parent = nullptr);
    ~TrayAttention() override;

    const TrayLabel& label() const { return label_; }
    // The tray's own icon: the brand's menu-bar bitmaps that decode (drawn white, as the panel
    // is dark), else the "checkmark.circle" symbol. `programDirectory` as `menuBarIconFiles` takes it.
    static QIcon baseIcon(const std::optional<std::string>& programDirectory = std::nullopt);
    // The icon with the count in a badge at its lower right.
    static QIcon badged(const QIcon& base, const QString& count, int size = 22);

private:
    void update();

    QSystemTrayIcon& tray_;
    ShellProjectBoard& board_;
    QIcon base_;
    TrayLabel label_;
};

} // namespace tovak
