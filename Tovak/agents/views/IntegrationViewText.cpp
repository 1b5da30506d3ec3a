/*
 * Makes the plain-text, word-wrapping labels of the agent integration's views, with fonts taken
 * from the theme found at the parent widget.
 */
#include "Tovak/agents/views/IntegrationViewText.h"

#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/ThemeScope.h"

namespace tovak::integration_views {

QString qt(const char* utf8) { return QString::fromUtf8(utf8); }
QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* text(const QString& content, double points, bool secondary, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    // Without this, QLabel guesses the format and could render a path or message as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ThemeFonts::font(themeEnvironment(parent).style(), points, weight));
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace tovak::integration_views
