/*
 * Maps the app-wide settings and the project list to and from the single JSON record of the
 * configuration file. Reading fills a record key by key: strict keys throw when damaged, tolerant
 * ones take their default, and the markdown display values are also brought into range. Editor
 * sizes and the version are taken as read, because WorkspaceStore::validate judges those and
 * refuses the file rather than repairing it. A new setting needs its line in both directions, or
 * it is lost on the next save.
 */
#include "Tovak/workspace/WorkspacePreferences.h"

#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/Unicode.h"

#include <algorithm>
#include <cmath>

namespace tovak {

Json WorkspacePreferences::toJson() const {
    Json o = Json::object();
    o.set("version", static_cast<long long>(version));
    Json::Array list;
    list.reserve(projects.size());
    for (const auto& p : projects) list.push_back(p.toJson());
    o.set("projects", Json(std::move(list)));
    setIfPresent(o, "selectedProjectPath", selectedProjectPath);
    o.set("showTerminal", showTerminal);
    o.set("keepTerminalsRunning", keepTerminalsRunning);
    o.set("terminalQuitNoticeSuppressed", terminalQuitNoticeSuppressed);
    o.set("editorFontSize", editorFontSize);
    o.set("appearance", std::string(rawText(appearance)));
    o.set("editorFontFamily", editorFontFamily);
    o.set("editorLineHeight", editorLineHeight);
    o.set("editorTabSize", static_cast<long long>(editorTabSize));
    o.set("editorWrapLines", editorWrapLines);
    o.set("editorLineBlame", editorLineBlame);
    o.set("markdownOutline", markdownOutline);
    o.set("markdownReading", markdownReading);
    o.set("paneLayout", paneLayout.toJson());
    o.set("theme", theme);
    o.set("glassSurfaces", glassSurfaces);
    o.set("markdownDiffRendered", markdownDiffRendered);
    o.set("unifiedDiff", unifiedDiff);
    if (diffLayout) o.set("diffLayout", std::string(rawText(*diffLayout)));
    o.set("foldWhitespace", foldWhitespace);
    o.set("companionMotion", companionMotion);
    o.set("markdownFontFamily", markdownFontFamily);
    o.set("markdownFontSize", markdownFontSize);
    o.set("markdownReadingWidth", markdownReadingWidth);
    o.set("markdownOutlineWidth", markdownOutlineWidth);
    o.set("ideaHotKey", ideaHotKey.toJson());
    return o;
}

WorkspacePreferences WorkspacePreferences::fromJson(const Json& value) {
    FieldReader r(value, "个人配置");
    WorkspacePreferences w;
    // A missing version counts as 1. Other numbers pass here and are refused later by
    // WorkspaceStore::validate.
    w.version = r.integer("version", 1);
    // Strict: one project that throws, for instance for a missing rootPath, fails the entire
    // configuration.
    w.projects = r.records<ProjectPreferences>("projects", ProjectPreferences::fromJson);
    w.selectedProjectPath = r.optionalText("selectedProjectPath");
    w.showTerminal = r.flag("showTerminal", false);
    w.keepTerminalsRunning = r.flagOr("keepTerminalsRunning", true);
    w.terminalQuitNoticeSuppressed = r.flagOr("terminalQuitNoticeSuppressed", false);
    w.editorFontSize = r.number("editorFontSize", 13);
    if (auto a = r.optionalText("appearance")) {
        auto parsed = appearanceFromRaw(*a);
        // Unlike diffLayout below, an unknown appearance text fails the decode instead of being
        // ignored.
        if (!parsed) throw PreferencesDecodeError::typeMismatch("appearance");
        w.appearance = *parsed;
    }
    w.editorFontFamily = r.text("editorFontFamily", "JetBrains Mono");
    w.editorLineHeight = r.number("editorLineHeight", 22);
    w.editorTabSize = r.integer("editorTabSize", 2);
    w.editorWrapLines = r.flag("editorWrapLines", true);
    w.editorLineBlame = r.flagOr("editorLineBlame", true);
    w.markdownOutline = r.flag("markdownOutline", true);
    w.markdownReading = r.flagOr("markdownReading", true);
    // Without the key, paneLayout keeps the initial() value from its declaration.
    if (const Json* layout = r.member("paneLayout")) w.paneLayout = PaneLayoutState::fromJson(*layout);
    // An id that themeIDFromStored does not recognise becomes the default theme, so a bad theme
    // never blocks loading.
    w.theme = themeIDFromStored(r.textOr("theme", "")).value_or(std::string(defaultThemeID));
    w.glassSurfaces = r.flag("glassSurfaces", true);
    w.markdownDiffRendered = r.flagOr("markdownDiffRendered", true);
    w.unifiedDiff = r.flagOr("unifiedDiff", false);
    if (auto l = r.optionalTextOr("diffLayout")) w.diffLayout = diffLayoutFromRaw(*l);
    w.foldWhitespace = r.flagOr("foldWhitespace", false);
    w.companionMotion = r.flagOr("companionMotion", true);

    w.markdownFontFamily = r.textOr("markdownFontFamily", "");
    // The length is counted in graphemes, not bytes, so 128 accented or Chinese characters still
    // fit. A bad name is cleared here, while the same limits on the editor font make validate
    // refuse the file.
    if (graphemeCount(w.markdownFontFamily) > 128 || w.markdownFontFamily.find('\0') != std::string::npos)
        w.markdownFontFamily.clear();
    w.markdownFontSize = r.numberOr("markdownFontSize", 16);
    // Out of range resets to the default instead of moving to the nearest limit: 9 and 33 both
    // become 16.
    if (!std::isfinite(w.markdownFontSize) || w.markdownFontSize < 10 || w.markdownFontSize > 32) w.markdownFontSize = 16;
    w.markdownReadingWidth = r.numberOr("markdownReadingWidth", 720);
    // Zero is allowed as a value of its own beside the range 400 to 2000. NaN fails each
    // comparison and so also ends at 720.
    if (!(w.markdownReadingWidth == 0 || (w.markdownReadingWidth >= 400 && w.markdownReadingWidth <= 2000)))
        w.markdownReadingWidth = 720;
    w.markdownOutlineWidth = r.numberOr("markdownOutlineWidth", 220);
    // Here the value moves to the nearest limit: 100 becomes 160 and 500 becomes 420. The finite
    // test comes first because std::clamp passes NaN through.
    w.markdownOutlineWidth =
        std::isfinite(w.markdownOutlineWidth) ? std::clamp(w.markdownOutlineWidth, 160.0, 420.0) : 220.0;
    w.ideaHotKey = r.recordOr<IdeaHotKey>("ideaHotKey", IdeaHotKey::fromJson).value_or(IdeaHotKey{});
    return w;
}

} // namespace tovak
