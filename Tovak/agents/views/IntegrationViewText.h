#pragma once
// The small text helpers the agent integration's views share: a themed label in one of the
// design's sizes, optionally in the secondary colour, selectable where the design says so.
#include <QLabel>
#include <QString>

namespace tovak::integration_views {

QString qt(const char* utf8);
QString qt(const std::string& text);
QLabel* text(const QString& content, double points, bool secondary = false, QFont::Weight weight = QFont::Normal,
             QWidget* parent = nullptr);

} // namespace tovak::integration_views
