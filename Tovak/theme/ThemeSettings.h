#pragma once
// What the theme and reading menus read and write. The workspace model owns these values (and
// saves them with the preferences); it hands the menus an adapter of this shape, so the menus need
// nothing of the model's own types and every change goes through the model's setters.
#include "Tovak/theme/TovakAppearance.h"
#include "Tovak/theme/TovakTheme.h"

#include <string>

namespace tovak {

class ThemeSettings {
public:
    virtual ~ThemeSettings() = default;
    virtual TovakAppearance appearance() const = 0;
    virtual void setAppearance(TovakAppearance value) = 0;
    virtual TovakTheme theme() const = 0;
    virtual void setTheme(const TovakTheme& value) = 0;
    virtual bool companionMotion() const = 0;
    virtual void setCompanionMotion(bool value) = 0;
    virtual bool glassSurfaces() const = 0;
    virtual void setGlassSurfaces(bool value) = 0;
};

class MarkdownReadingSettings {
public:
    virtual ~MarkdownReadingSettings() = default;
    virtual std::string markdownFontFamily() const = 0;
    virtual void setMarkdownFontFamily(const std::string& value) = 0;
    virtual double markdownFontSize() const = 0;
    virtual void setMarkdownFontSize(double value) = 0;
    virtual double markdownReadingWidth() const = 0;
    virtual void setMarkdownReadingWidth(double value) = 0;
};

} // namespace tovak
