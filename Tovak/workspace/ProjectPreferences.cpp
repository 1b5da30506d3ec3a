/*
 * Turns one project's record into JSON and back for the personal configuration. Reading goes
 * through a FieldReader: the plain readers are strict, so a damaged value throws and stops the
 * whole decode, while the readers whose names end in Or fall back instead. Length limits are
 * applied on reading only; writing stores the lists as they stand. Optional fields are left out of
 * the JSON when empty, so a missing key and an empty optional mean the same.
 */
#include "Tovak/workspace/ProjectPreferences.h"

#include "Tovak/workspace/JsonFields.h"

#include "TovakCore/base/FileIO.h"

namespace tovak {

namespace {

// Needs a toJson() on T that yields a Json. An empty vector still gives an empty array, so these
// keys are present in each written record.
template <class T>
Json recordList(const std::vector<T>& items) {
    Json::Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.toJson());
    return Json(std::move(out));
}

// Only ever shortens. Without the size test, resize would pad a shorter list with empty strings.
void keepFirst(std::vector<std::string>& items, size_t n) {
    if (items.size() > n) items.resize(n);
}

} // namespace

ProjectPreferences ProjectPreferences::forRoot(std::string rootPath) {
    ProjectPreferences p;
    // The name must be taken before the next line moves rootPath away.
    p.name = lastPathComponent(rootPath);
    p.rootPath = std::move(rootPath);
    return p;
}

Json ProjectPreferences::toJson() const {
    Json o = Json::object();
    o.set("rootPath", rootPath);
    o.set("name", name);
    o.set("isDemo", isDemo);
    o.set("environment", textMapJson(environment));
    o.set("draftMessage", draftMessage);
    o.set("amendLast", amendLast);
    o.set("deliveryProfiles", recordList(deliveryProfiles));
    setIfPresent(o, "selectedProfileID", selectedProfileID);
    o.set("lastArea", lastArea);
    o.set("editorTabs", recordList(editorTabs));
    setIfPresent(o, "selectedEditorPath", selectedEditorPath);
    o.set("reviewComments", recordList(reviewComments));
    o.set("terminalTabs", textListJson(terminalTabs));
    o.set("terminalDirectories", textListJson(terminalDirectories));
    o.set("terminalSessionIDs", textListJson(terminalSessionIDs));
    o.set("reviewedLines", textListJson(reviewedLines));
    setIfPresent(o, "lastContent", lastContent);
    setIfPresent(o, "selectedChangePath", selectedChangePath);
    o.set("largeRepository", largeRepository);
    o.set("largeRepositoryDeclined", largeRepositoryDeclined);
    // Stored as text rather than as the enum's number, so reordering DeliveryKind does not change
    // what old files mean.
    if (lastDeliveryKind) o.set("lastDeliveryKind", std::string(rawText(*lastDeliveryKind)));
    o.set("reviewWatches", recordList(reviewWatches));
    if (editorColumns) o.set("editorColumns", editorColumns->toJson());
    if (terminalColumns) o.set("terminalColumns", terminalColumns->toJson());
    o.set("linkedProjects", textListJson(linkedProjects));
    o.set("launchCommands", recordList(launchCommands));
    Json::Object counts;
    for (const auto& [k, v] : launchCounts) counts.emplace(k, Json(static_cast<long long>(v)));
    o.set("launchCounts", Json(std::move(counts)));
    if (customIcon) o.set("customIcon", customIcon->toJson());
    setIfPresent(o, "historyMode", historyMode);
    o.set("historyRefs", textListJson(historyRefs));
    o.set("historyBranchListHidden", historyBranchListHidden);
    return o;
}

ProjectPreferences ProjectPreferences::fromJson(const Json& value) {
    FieldReader r(value, "项目配置");
    ProjectPreferences p;
    p.rootPath = r.requiredText("rootPath");
    // The fallback is built from p.rootPath, so rootPath has to be read first.
    p.name = r.text("name", lastPathComponent(p.rootPath));
    p.isDemo = r.flag("isDemo", false);
    p.environment = r.textMap("environment");
    p.draftMessage = r.text("draftMessage", "");
    p.amendLast = r.flag("amendLast", false);
    p.deliveryProfiles = r.records<DeliveryProfile>("deliveryProfiles", DeliveryProfile::fromJson);
    p.selectedProfileID = r.optionalUuid("selectedProfileID");
    p.lastArea = r.text("lastArea", "working");
    p.editorTabs = r.records<EditorTabState>("editorTabs", EditorTabState::fromJson);
    p.selectedEditorPath = r.optionalText("selectedEditorPath");
    p.reviewComments = r.recordsOr<ReviewComment>("reviewComments", ReviewComment::fromJson);
    p.terminalTabs = r.textListOr("terminalTabs");
    p.terminalDirectories = r.textListOr("terminalDirectories");
    p.terminalSessionIDs = r.textListOr("terminalSessionIDs");
    // All three lists are cut from the end at the same limit, so the same positions survive in
    // each: of 40 entries, 0 to 31 stay.
    keepFirst(p.terminalTabs, maxTerminalTabs);
    keepFirst(p.terminalDirectories, maxTerminalTabs);
    keepFirst(p.terminalSessionIDs, maxTerminalTabs);
    p.reviewedLines = r.textListOr("reviewedLines");
    // Unlike the terminal lists, this one drops entries from the front: with 8005 lines the first
    // 5 go and the last 8000 stay. The size test also keeps end() minus the limit from pointing
    // before begin().
    if (p.reviewedLines.size() > maxReviewedLines)
        p.reviewedLines.erase(p.reviewedLines.begin(),
                              p.reviewedLines.end() - static_cast<std::ptrdiff_t>(maxReviewedLines));
    p.lastContent = r.optionalTextOr("lastContent");
    p.selectedChangePath = r.optionalTextOr("selectedChangePath");
    p.largeRepository = r.flagOr("largeRepository", false);
    p.largeRepositoryDeclined = r.flagOr("largeRepositoryDeclined", false);
    // A text that names no known kind leaves the field empty instead of failing the record. The
    // next save then omits the key.
    if (auto kind = r.optionalTextOr("lastDeliveryKind")) p.lastDeliveryKind = deliveryKindFromRaw(*kind);
    p.reviewWatches = r.recordsOr<ReviewWatch>("reviewWatches", ReviewWatch::fromJson);
    p.editorColumns = r.recordOr<PaneColumns>("editorColumns", storedPaneColumns);
    p.terminalColumns = r.recordOr<PaneColumns>("terminalColumns", storedPaneColumns);
    p.linkedProjects = r.textListOr("linkedProjects");
    // LaunchCommand::fromJson signals failure with an empty result, whereas the other record
    // decoders here throw. The lambda turns the one into the other so that recordsOr sees a
    // uniform failure.
    p.launchCommands = r.recordsOr<LaunchCommand>("launchCommands", [](const Json& v) {
        auto c = LaunchCommand::fromJson(v);
        if (!c) throw PreferencesDecodeError("启动命令无法读取");
        return *c;
    });
    p.launchCounts = r.integerMapOr("launchCounts");
    p.customIcon = r.recordOr<ProjectIcon>("customIcon", ProjectIcon::fromJson);
    p.historyMode = r.optionalTextOr("historyMode");
    p.historyRefs = r.textListOr("historyRefs");
    p.historyBranchListHidden = r.flagOr("historyBranchListHidden", false);
    return p;
}

PaneColumns storedPaneColumns(const Json& value) {
    // The columns are returned by value on success; the throw stands in for the empty optional
    // because recordOr expects a decoder that yields a plain PaneColumns.
    if (auto columns = PaneColumns::fromJson(value)) return *columns;
    throw PreferencesDecodeError::notAnObject("窗格分栏");
}

} // namespace tovak
