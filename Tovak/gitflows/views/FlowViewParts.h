#pragma once
// Small pieces every git-flow sheet is made of: the sheet's heading, secondary captions, a
// monospaced command line, and the footer with its buttons. Helpers, not views of their own.
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QString>

#include <string>

namespace tovak::flowviews {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

inline QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

inline QLabel* caption(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

inline QLabel* commandLine(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace tovak::flowviews
