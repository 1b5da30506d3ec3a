/*
 * Forwards each getter and setter to the matching property under `model_.settings` and keeps no
 * copy, so a read gives the model's present value whoever wrote it last. The object holds only a
 * reference, so the model must outlive it.
 */
#include "Tovak/shell/views/ModelThemeSettings.h"

#include "Tovak/model/TovakModel.h"

namespace tovak {

TovakAppearance ModelThemeSettings::appearance() const { return model_.settings.appearance; }
void ModelThemeSettings::setAppearance(TovakAppearance value) { model_.settings.appearance = value; }
// Rebuilds the theme from the stored raw value instead of handing out the stored object. A raw
// value that `fromRawValue` rejects reads as the default theme, while the setting itself stays as
// it was.
TovakTheme ModelThemeSettings::theme() const {
    return TovakTheme::fromRawValue(model_.settings.theme.get().rawValue()).value_or(TovakTheme::defaultTheme());
}
void ModelThemeSettings::setTheme(const TovakTheme& value) { model_.settings.theme = value; }
bool ModelThemeSettings::companionMotion() const { return model_.settings.companionMotion; }
void ModelThemeSettings::setCompanionMotion(bool value) { model_.settings.companionMotion = value; }
bool ModelThemeSettings::glassSurfaces() const { return model_.settings.glassSurfaces; }
void ModelThemeSettings::setGlassSurfaces(bool value) { model_.settings.glassSurfaces = value; }

std::string ModelThemeSettings::markdownFontFamily() const { return model_.settings.markdownFontFamily; }
void ModelThemeSettings::setMarkdownFontFamily(const std::string& value) { model_.settings.markdownFontFamily = value; }
double ModelThemeSettings::markdownFontSize() const { return model_.settings.markdownFontSize; }
void ModelThemeSettings::setMarkdownFontSize(double value) { model_.settings.markdownFontSize = value; }
double ModelThemeSettings::markdownReadingWidth() const { return model_.settings.markdownReadingWidth; }
void ModelThemeSettings::setMarkdownReadingWidth(double value) { model_.settings.markdownReadingWidth = value; }

} // namespace tovak
