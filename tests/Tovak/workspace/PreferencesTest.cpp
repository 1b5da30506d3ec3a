// The stored form of the configuration records: defaults, strict and tolerant keys, the
// normalisation of read values and a round trip of every field.
#include "Tovak/workspace/JsonFields.h"
#include "Tovak/workspace/WorkspacePreferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tovak {
namespace {

// Uses EXPECT because ASSERT cannot return from a function with a result. Text that does not parse
// marks the test as failed and then decodes as an empty object, so the caller still gets a record.
WorkspacePreferences decode(const std::string& text) {
    auto json = Json::parse(text);
    EXPECT_TRUE(json) << text;
    return WorkspacePreferences::fromJson(json ? *json : Json::object());
}

// Puts extra fields behind the root path of a single project. The comma is added only when there
// are extras, because a trailing one would not be valid JSON: "isDemo":1 gives
// {"projects":[{"rootPath":"/r/app","isDemo":1}]}.
std::string project(const std::string& extra) {
    return R"({"projects":[{"rootPath":"/r/app")" + (extra.empty() ? "" : "," + extra) + "}]}";
}

// Comparing with a default record alone would still pass if a default changed, since both sides
// would change together. The literal values below pin the defaults themselves.
TEST(WorkspacePreferences, EmptyObjectIsTheDefaultRecord) {
    const WorkspacePreferences p = decode("{}");
    EXPECT_EQ(p, WorkspacePreferences{});
    EXPECT_EQ(p.version, 1);
    EXPECT_TRUE(p.projects.empty());
    EXPECT_EQ(p.editorFontSize, 13);
    EXPECT_EQ(p.editorFontFamily, "JetBrains Mono");
    EXPECT_EQ(p.editorLineHeight, 22);
    EXPECT_EQ(p.editorTabSize, 2);
    EXPECT_EQ(p.appearance, TovakAppearance::system);
    EXPECT_EQ(p.theme, "indigo");
    EXPECT_EQ(p.ideaHotKey.keyCode, 103u);
    EXPECT_EQ(p.ideaHotKey.modifiers, 6144u);
    EXPECT_EQ(p.ideaHotKey.key, "F11");
    EXPECT_EQ(p.paneLayout.closed, std::set<TovakPane>{TovakPane::terminal});
    EXPECT_EQ(p.paneLayout.focused, TovakPane::editor);
}

// Strict keys make the document unreadable; tolerant keys fall back and the rest is read.
TEST(WorkspacePreferences, StrictAndTolerantKeys) {
    // The check is null in rows that must fail; it is not called there, and calling an empty
    // std::function would throw.
    struct Case {
        const char* json;
        bool fails;
        std::function<bool(const WorkspacePreferences&)> check;
    };
    // Strictness belongs to the key, not to the kind of value: an unknown word is an error for
    // appearance but falls back for diffLayout and theme. A null editorFontSize counts as absent,
    // while a null rootPath is an error.
    const std::vector<Case> cases = {
        {R"({"showTerminal":"yes"})", true, nullptr},
        {R"({"keepTerminalsRunning":"yes","showTerminal":true})", false,
         [](auto& p) { return p.keepTerminalsRunning && p.showTerminal; }},
        {R"({"appearance":"sepia"})", true, nullptr},
        {R"({"appearance":"dark"})", false, [](auto& p) { return p.appearance == TovakAppearance::dark; }},
        {R"({"diffLayout":"diagonal","foldWhitespace":true})", false,
         [](auto& p) { return !p.diffLayout && p.foldWhitespace; }},
        {R"({"theme":"amber"})", false, [](auto& p) { return p.theme == "indigo"; }},
        {R"({"theme":"paper"})", false, [](auto& p) { return p.theme == "indigo"; }},
        {R"({"theme":"lime"})", false, [](auto& p) { return p.theme == "lime"; }},
        {R"({"version":"1"})", true, nullptr},
        {R"({"version":2})", false, [](auto& p) { return p.version == 2; }},
        {R"({"editorTabSize":2.5})", true, nullptr},
        {R"({"editorFontSize":null})", false, [](auto& p) { return p.editorFontSize == 13; }},
        {R"({"ideaHotKey":{"keyCode":"x"}})", false, [](auto& p) { return p.ideaHotKey == IdeaHotKey{}; }},
        {R"({"paneLayout":{"sidebarWidth":"wide"}})", true, nullptr},
        {R"({"paneLayout":{"sidebarWidth":9000,"focused":"nowhere","closed":["changes","x","changes"]}})", false,
         [](auto& p) {
             // The stored width 9000 is cut to the upper bound 560 and the unknown pane "nowhere"
             // becomes the editor. The closed list loses "x", and its two "changes" become one
             // entry in the set.
             return p.paneLayout.sidebarWidth == 560 && p.paneLayout.focused == TovakPane::editor &&
                    p.paneLayout.closed == std::set<TovakPane>{TovakPane::changes};
         }},
        {R"({"projects":[{"name":"x"}]})", true, nullptr},
        {R"({"projects":[{"rootPath":null}]})", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto json = Json::parse(c.json);
        // Stops at a row whose text does not even parse, so a typing mistake in the table cannot
        // pass for a decoding failure.
        ASSERT_TRUE(json);
        if (c.fails) {
            // The type counts as well: any other exception fails the row, so strict keys have to
            // report through PreferencesDecodeError.
            EXPECT_THROW(WorkspacePreferences::fromJson(*json), PreferencesDecodeError);
        } else {
            EXPECT_TRUE(c.check(WorkspacePreferences::fromJson(*json)));
        }
    }
}

// Each row is read as part of a whole document, so the failing rows also show that one bad strict
// field in a project makes the entire configuration unreadable, not just that project.
TEST(ProjectPreferences, StrictAndTolerantKeys) {
    struct Case {
        std::string extra;
        bool fails;
        std::function<bool(const ProjectPreferences&)> check;
    };
    // Tolerant lists and maps differ in what they lose. The map with one bad count comes back
    // empty, its good entry included, while a bad review comment leaves the draft message beside
    // it untouched. A profile id in lower case is read as upper case, and a malformed one is an
    // error.
    const std::vector<Case> cases = {
        {"", false, [](auto& p) { return p.name == "app" && p.lastArea == "working" && !p.isDemo; }},
        {R"("isDemo":1)", true, nullptr},
        {R"("environment":{"A":1})", true, nullptr},
        {R"("selectedProfileID":"not-a-uuid")", true, nullptr},
        {R"("selectedProfileID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", false,
         [](auto& p) { return p.selectedProfileID == "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; }},
        {R"("deliveryProfiles":[{"kind":"ftp"}])", true, nullptr},
        {R"("deliveryProfiles":[{}])", false,
         [](auto& p) {
             // A profile stored as an empty object is filled with defaults and given a generated
             // id; 36 is the length of a UUID's text with its hyphens.
             const auto& d = p.deliveryProfiles.at(0);
             return d.name == "交付配置" && d.kind == DeliveryKind::push && d.remote.empty() && d.id.size() == 36;
         }},
        {R"("editorTabs":[{"selectionLocation":3}])", true, nullptr},
        {R"("editorTabs":[{"path":"a.txt","selectionLocation":"x","scrollOffset":2.5}])", false,
         [](auto& p) { return p.editorTabs.at(0) == EditorTabState{"a.txt", 0, 0, 2.5}; }},
        {R"("reviewComments":[{"id":"bad"}],"draftMessage":"kept")", false,
         [](auto& p) { return p.reviewComments.empty() && p.draftMessage == "kept"; }},
        {R"("largeRepository":"yes","lastDeliveryKind":"ftp","historyMode":7)", false,
         [](auto& p) { return !p.largeRepository && !p.lastDeliveryKind && !p.historyMode; }},
        {R"("editorColumns":[1,2])", false, [](auto& p) { return !p.editorColumns; }},
        {R"("customIcon":{"image":{"_0":"a.png"},"emoji":{"_0":"x"}})", false, [](auto& p) { return !p.customIcon; }},
        {R"("launchCounts":{"a":1,"b":"two"})", false, [](auto& p) { return p.launchCounts.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        auto json = Json::parse(project(c.extra));
        ASSERT_TRUE(json);
        if (c.fails) {
            EXPECT_THROW(WorkspacePreferences::fromJson(*json), PreferencesDecodeError);
        } else {
            EXPECT_TRUE(c.check(WorkspacePreferences::fromJson(*json).projects.at(0)));
        }
    }
}

// Two kinds of repair are told apart. Font size and reading width jump to their default when out
// of range, so 33 becomes 16 and 399 becomes 720. Outline width moves to the nearest bound, so 100
// becomes 160 and 500 becomes 420. A reading width of 0 is kept although 399 is too small.
TEST(WorkspacePreferences, NormalisesReadValues) {
    struct Case {
        const char* key;
        double stored;
        double read;
    };
    for (const Case& c : std::vector<Case>{{"markdownFontSize", 32, 32},
                                           {"markdownFontSize", 9.5, 16},
                                           {"markdownFontSize", 33, 16},
                                           {"markdownReadingWidth", 0, 0},
                                           {"markdownReadingWidth", 399, 720},
                                           {"markdownReadingWidth", 2001, 720},
                                           {"markdownReadingWidth", 2000, 2000},
                                           {"markdownOutlineWidth", 100, 160},
                                           {"markdownOutlineWidth", 500, 420}}) {
        Json doc = Json::object({{c.key, c.stored}});
        const auto p = WorkspacePreferences::fromJson(doc);
        // Picks the field that belongs to the row's key. The last branch takes everything else, so
        // a row with a new key needs its own branch or it would be compared with the outline
        // width.
        const double got = std::string(c.key) == "markdownFontSize"       ? p.markdownFontSize
                           : std::string(c.key) == "markdownReadingWidth" ? p.markdownReadingWidth
                                                                          : p.markdownOutlineWidth;
        EXPECT_EQ(got, c.read) << c.key << " " << c.stored;
    }
    // The limit of 128 bytes is inclusive. A longer family name is dropped as a whole, not
    // shortened, since a cut name would be a different font.
    EXPECT_EQ(WorkspacePreferences::fromJson(Json::object({{"markdownFontFamily", std::string(129, 'a')}})).markdownFontFamily, "");
    EXPECT_EQ(WorkspacePreferences::fromJson(Json::object({{"markdownFontFamily", std::string(128, 'a')}})).markdownFontFamily,
              std::string(128, 'a'));

    // Both lists are longer than what reading keeps, and the number in each entry shows which end
    // was cut.
    ProjectPreferences big = ProjectPreferences::forRoot("/r/app");
    for (int i = 0; i < 40; ++i) big.terminalTabs.push_back("t" + std::to_string(i));
    for (int i = 0; i < 9000; ++i) big.reviewedLines.push_back("k" + std::to_string(i));
    WorkspacePreferences w;
    w.projects = {big};
    // Writing normalises nothing; reading keeps the first 32 tabs and the last 8000 keys.
    const Json written = w.toJson();
    EXPECT_EQ(written.find("projects")->arrayPtr()->at(0).find("terminalTabs")->arrayPtr()->size(), 40u);
    const auto back = WorkspacePreferences::fromJson(written).projects.at(0);
    // The sizes are asserted before the ends are looked at, because back() and front() on an empty
    // vector are undefined.
    ASSERT_EQ(back.terminalTabs.size(), 32u);
    EXPECT_EQ(back.terminalTabs.back(), "t31");
    ASSERT_EQ(back.reviewedLines.size(), 8000u);
    // Of the 9000 keys k0 to k8999 the first 1000 are dropped, so the oldest left is k1000. The
    // tabs are cut at the other end, which is why their last one is t31.
    EXPECT_EQ(back.reviewedLines.front(), "k1000");
    EXPECT_EQ(back.reviewedLines.back(), "k8999");
}

// Fills the records for the round trip. A field added to them is covered only once it gets a value
// here that differs from its default; otherwise losing it would still compare equal.
WorkspacePreferences everyField() {
    WorkspacePreferences w;
    w.selectedProjectPath = "/r/app";
    w.showTerminal = true;
    w.keepTerminalsRunning = false;
    w.terminalQuitNoticeSuppressed = true;
    w.editorFontSize = 15.5;
    w.appearance = TovakAppearance::light;
    w.editorFontFamily = "Noto Sans Mono";
    w.editorLineHeight = 24;
    w.editorTabSize = 4;
    w.editorWrapLines = false;
    w.editorLineBlame = false;
    w.markdownOutline = false;
    w.markdownReading = false;
    w.paneLayout.focused = TovakPane::terminal;
    w.paneLayout.maximized = TovakPane::changes;
    w.paneLayout.closed = {TovakPane::editor};
    w.paneLayout.sidebarWidth = 400;
    w.paneLayout.terminalHeight = 300;
    w.paneLayout.sideTab = SideTab::changes;
    w.theme = "terrazzo";
    w.glassSurfaces = false;
    w.markdownDiffRendered = false;
    w.unifiedDiff = true;
    w.diffLayout = DiffLayout::unified;
    w.foldWhitespace = true;
    w.companionMotion = false;
    w.markdownFontFamily = "Noto Serif";
    w.markdownFontSize = 18;
    w.markdownReadingWidth = 900;
    w.markdownOutlineWidth = 300;
    w.ideaHotKey = {96, 0x1100, "F5"};

    ProjectPreferences p = ProjectPreferences::forRoot("/r/app");
    p.name = "应用";
    p.isDemo = true;
    p.environment = {{"GIT_CONFIG_NOSYSTEM", "1"}};
    p.draftMessage = "修复登录";
    p.amendLast = true;
    // The generated id is used again for selectedProfileID below, so the selection points at a
    // profile that is in the list.
    DeliveryProfile d = DeliveryProfile::make();
    d.name = "评审";
    d.kind = DeliveryKind::gerrit;
    d.remote = "origin";
    d.branch = "main";
    d.scriptPath = "/bin/deliver";
    d.scriptArguments = "--fast";
    p.deliveryProfiles = {d};
    p.selectedProfileID = d.id;
    p.lastArea = "staged";
    p.editorTabs = {{"src/a.c", 3, 4, 12.5}, {"README.md", 0, 0, 0}};
    p.selectedEditorPath = "src/a.c";
    ReviewComment c;
    c.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    c.projectPath = "/r/app";
    c.path = "src/a.c";
    c.area = ChangeArea::staged;
    c.firstLine = 3;
    c.lastLine = 5;
    c.excerpt = {"+a", "-b"};
    c.body = "为什么？";
    c.anchor = {"a", "b"};
    c.anchorStart = 2;
    c.outdated = true;
    // The quarter second has an exact binary form, so the value can be compared for equality after
    // a trip through text.
    c.created = 700000000.25;
    c.addressed = "done";
    p.reviewComments = {c};
    p.terminalTabs = {"zsh", "server"};
    // The empty strings are entries in their own right: the list must come back with the same
    // length and order, not with the blanks removed.
    p.terminalDirectories = {"", "web"};
    p.terminalSessionIDs = {"", "A1"};
    p.reviewedLines = {"k1", "k2"};
    p.lastContent = "历史";
    p.selectedChangePath = "src/a.c";
    p.largeRepository = true;
    p.largeRepositoryDeclined = true;
    p.lastDeliveryKind = DeliveryKind::script;
    // One watch has all of its optional fields and the other has none, so both the written and the
    // left out form go through the round trip.
    p.reviewWatches = {ReviewWatch{"abc", "I123", "subject", "origin", "main", 700000001.5, "def",
                                   std::vector<std::string>{"x.c"}},
                       ReviewWatch{"abd", std::nullopt, "s", "o", "b", 1, std::nullopt, std::nullopt}};
    PaneColumns cols = PaneColumns();
    cols.columns.push_back(PaneColumn{"0C247A3E-C36C-495A-93FC-E621E1F86E5F", {"a", "b"}, "b", true});
    // Two fractions go with two columns: the one a default PaneColumns starts with and the one
    // pushed above. With a different number, reading would put equal widths in their place and the
    // record would not come back the same.
    cols.fractions = {0.25, 0.75};
    p.editorColumns = cols;
    p.terminalColumns = PaneColumns();
    p.linkedProjects = {"/r/other"};
    p.launchCommands = {LaunchCommand{"web", "dev", "npm run dev", "package.json", 5173}};
    // The key joins the "web" and "npm run dev" of the command above with a control character,
    // which JSON text must escape. The C++ escape ends at "n" because that is not a hex digit; a
    // command starting with a to f would be swallowed by it.
    p.launchCounts = {{"web\x1fnpm run dev", 3}};
    p.customIcon = ProjectIcon{ProjectIcon::Kind::emoji, "🚀"};
    p.historyMode = "custom";
    p.historyRefs = {"refs/heads/main"};
    p.historyBranchListHidden = true;
    // The second project keeps its optional fields unset; the round trip test looks at it to see
    // that such keys are not written.
    w.projects = {p, ProjectPreferences::forRoot("/r/plain")};
    return w;
}

TEST(WorkspacePreferences, EveryFieldSurvivesARoundTrip) {
    const WorkspacePreferences w = everyField();
    // Goes through text and not just through the Json value, so that number formatting and string
    // escaping are tested as well.
    const std::string text = w.toJson().prettyData();
    auto json = Json::parse(text);
    ASSERT_TRUE(json);
    EXPECT_EQ(WorkspacePreferences::fromJson(*json), w);
    // Dates inside records are seconds since 2001; optional fields without a value are left out.
    EXPECT_NE(text.find("700000000.25"), std::string::npos);
    // Searches the whole text, values included, so no string in everyField may contain the word
    // "null".
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find(R"("emoji" : {)"), std::string::npos);
    EXPECT_NE(text.find("\"/r/app\""), std::string::npos);  // "/" is not escaped
    const Json& plain = json->find("projects")->arrayPtr()->at(1);
    for (const char* absent : {"selectedProfileID", "selectedEditorPath", "lastContent", "selectedChangePath",
                               "lastDeliveryKind", "editorColumns", "terminalColumns", "customIcon", "historyMode"})
        EXPECT_EQ(plain.find(absent), nullptr) << absent;
}

// Reading copies known keys into the records and writing starts from the records, so an unknown
// key is gone after one load and save, at the top level as well as inside a project.
TEST(WorkspacePreferences, UnknownKeysAreDropped) {
    auto json = Json::parse(R"({"future":1,"projects":[{"rootPath":"/r/a","later":{"x":1}}]})");
    ASSERT_TRUE(json);
    const Json again = WorkspacePreferences::fromJson(*json).toJson();
    EXPECT_EQ(again.find("future"), nullptr);
    EXPECT_EQ(again.find("projects")->arrayPtr()->at(0).find("later"), nullptr);
}

TEST(PaneColumns, ReadingRepairsOnlyWhatBreaksThePane) {
    const std::string a = "11111111-1111-1111-1111-111111111111", b = "22222222-2222-2222-2222-222222222222",
                      c = "33333333-3333-3333-3333-333333333333";
    auto column = [](const std::string& id, bool diff) {
        return Json::object({{"id", id}, {"tabs", Json::array({"x"})}, {"isDiff", diff}});
    };
    // Two diff columns: the second goes; fractions of the wrong length: equal widths.
    Json doc = Json::object({{"columns", Json::array({column(a, true), column(b, false), column(c, true)})},
                             {"fractions", Json::array({1.0, 1.0, 2.0})},
                             {"activeID", a}});
    // Once the third column is gone, three stored fractions face two columns, so each column gets
    // 1/2. The stored active id names the diff column, so the choice moves to the other one, b.
    PaneColumns p = storedPaneColumns(doc);
    ASSERT_EQ(p.columns.size(), 2u);
    EXPECT_EQ(p.fractions, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(p.activeID, b);  // a diff column is never active
    // A column without "tabs" empties the list: one fresh column.
    Json broken = Json::object({{"columns", Json::array({Json::object({{"id", a}, {"isDiff", false}})})}});
    PaneColumns q = storedPaneColumns(broken);
    ASSERT_EQ(q.columns.size(), 1u);
    // The fresh column gets an id of its own and does not take over the broken column's; the
    // active id has to follow it.
    EXPECT_NE(q.columns[0].id, a);
    EXPECT_EQ(q.activeID, q.columns[0].id);
    // Repair starts from an object. Any array at the top level is an error, even an empty one.
    EXPECT_THROW(storedPaneColumns(Json::array()), PreferencesDecodeError);
}

} // namespace
} // namespace tovak
