#pragma once
// The narrow strip of change-position ticks beside the all-changes list. It paints one capsule
// per occupied slot (taller when several markers share it), answers clicks with the next marker
// of that slot and remembers the last destination, so that repeated clicks on one tick visit
// its markers in turn. It keeps no other state; the page supplies the markers.
#include "Tovak/review/ReviewMarkers.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tovak {

class ReviewMarkerRail : public QWidget {
    Q_OBJECT
public:
    using Select = std::function<void(const ReviewMarker::Destination&)>;
    explicit ReviewMarkerRail(Select onSelect, QWidget* parent = nullptr);

    void setMarkers(std::vector<ReviewMarker> markers);
    const std::vector<ReviewMarker>& markers() const { return markers_; }
    // The cell of a slot in the rail's coordinates, and what its tooltip says now.
    QRectF cell(std::int64_t slot) const;
    QString tooltip(std::int64_t slot) const;
    std::map<std::int64_t, std::vector<ReviewMarker>> groups() const;
    void forget() { last_.reset(); }

    static constexpr int railWidth = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<std::int64_t> slotAt(QPointF point) const;
    double drawingHeight() const;

    Select onSelect_;
    std::vector<ReviewMarker> markers_;
    std::optional<ReviewMarker::Destination> last_;
};

} // namespace tovak
