#pragma once
// The live sizes of the window's two user-sized areas, the side card's width and the terminal's
// height. During a divider drag only these change (the cards follow them); the model's stored
// layout is written once, when the drag ends, and while `dragging` the stored layout is not copied
// back into them. The process-wide live-resize flag tells the terminal host and the column
// dividers that some divider moves, and `PaneLiveResize::didEnd` is announced once per begun drag,
// after the flag is down again.
#include <QObject>

namespace tovak {

class PaneSizes final : public QObject {
    Q_OBJECT
public:
    explicit PaneSizes(QObject* parent = nullptr) : QObject(parent) {}

    double sidebarWidth() const { return sidebarWidth_; }
    double terminalHeight() const { return terminalHeight_; }
    void setSidebarWidth(double width);
    void setTerminalHeight(double height);
    bool dragging = false;  // not announced: only the owner's dividers read it

    // Copies stored sizes in, each only when it differs; nothing while a drag runs.
    void sync(double sidebarWidth, double terminalHeight);

    // App-wide: a divider drag began or ended (an end without a begin does nothing).
    static void beginLiveResize();
    static void endLiveResize();
    static bool isLiveResizing();

signals:
    void sidebarWidthChanged(double width);
    void terminalHeightChanged(double height);

private:
    double sidebarWidth_ = 320;
    double terminalHeight_ = 240;
};

// Where the end of a live resize is announced ("PaneLiveResizeDidEnd"), on the main thread.
class PaneLiveResize final : public QObject {
    Q_OBJECT
public:
    static PaneLiveResize& shared();
signals:
    void didEnd();
};

} // namespace tovak
