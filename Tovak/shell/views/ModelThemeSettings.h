#pragma once
// The theme and reading menus' view of the model: every read and write goes through the model's
// properties, so their after-set actions (the palette made current, the editors told, the save
// scheduled) run exactly as for any other change.
#include "Tovak/theme/ThemeSettings.h"

namespace tovak {

class TovakModel;

class ModelThemeSettings final : public ThemeSettings, public MarkdownReadingSettings {
public:
    explicit ModelThemeSettings(TovakModel& model) : model_(model) {}

    TovakAppearance appearance() const override;
    void setAppearance(TovakAppearance value) override;
    TovakTheme theme() const override;
    void setTheme(const TovakTheme& value) override;
    bool companionMotion() const override;
    void setCompanionMotion(bool value) override;
    bool glassSurfaces() const override;
    void setGlassSurfaces(bool value) override;

    std::string markdownFontFamily() const override;
    void setMarkdownFontFamily(const std::string& value) override;
    double markdownFontSize() const override;
    void setMarkdownFontSize(double value) override;
    double markdownReadingWidth() const override;
    void setMarkdownReadingWidth(double value) override;

private:
    TovakModel& model_;
};

} // namespace tovak
