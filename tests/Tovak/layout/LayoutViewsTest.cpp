// The palette sheet on the offscreen platform: typing filters, the arrow keys move, Return and a
// click pick, Escape dismisses without a pick; over a model it opens with the enabled commands,
// records a pick and carries it out a turn later. Also the demo picture, the root window's frame
// hook, and the screenshot of the sheet in its overlay (build/screenshots/layout-palette.png).
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/layout/ModelPalette.h"
#include "Tovak/layout/PerfLog.h"
#include "Tovak/layout/views/CommandPaletteSheet.h"
#include "Tovak/layout/views/DemoPicture.h"
#include "Tovak/layout/views/FrameHook.h"
#include "Tovak/model/TovakModel.h"
#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/SheetOverlay.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace tovak {
namespace {

// An empty query shows just the command and the change; the other four items appear only through a
// search. "gu" matches guide.md and gulpfile.js by name.
std::vector<PaletteItem> sample() {
    return {
        PaletteItem("command:refresh", PaletteKind::command, "重新读取状态", "", palette_action::Command{"refresh"},
                    "refresh reload 刷新"),
        PaletteItem("change:src/app.js", PaletteKind::change, "app.js", "src/app.js", palette_action::ShowChange{"src/app.js"}),
        PaletteItem("file:docs/guide.md", PaletteKind::file, "guide.md", "docs/guide.md",
                    palette_action::OpenFile{"docs/guide.md"}),
        PaletteItem("file:gulpfile.js", PaletteKind::file, "gulpfile.js", "gulpfile.js", palette_action::OpenFile{"gulpfile.js"}),
        PaletteItem("line:docs/guide.md:3", PaletteKind::heading, "快速上手", "docs/guide.md · H2",
                    palette_action::OpenLine{"docs/guide.md", 3}),
        PaletteItem("commit:abc", PaletteKind::commit, "补充快捷键说明", "abc1234", palette_action::ShowCommit{"abc"}, "abc1234"),
    };
}

// A sheet on fixed items that logs its callbacks in order. The callbacks capture this, so a Sheet
// must stay where it was built. items and events are declared before the widget, so they exist
// before it and outlive it.
struct Sheet {
    std::vector<PaletteItem> items = sample();
    std::vector<std::string> events;
    // The explicit return type matters: without it the lambda would return a copy of the vector,
    // and the reference handed on would point to a temporary.
    CommandPaletteSheet sheet{CommandPaletteSheet::Inputs{
        [this]() -> const std::vector<PaletteItem>& { return items; },
        [] { return PaletteUsage{}; },
        [this](const PaletteItem& item) { events.push_back("pick " + item.id()); },
        [this] { events.push_back("dismiss"); },
        {}}};

    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const PaletteItem& i : sheet.state()->results()) out.push_back(i.id());
        return out;
    }
    // Sends one key event for each character, so "gu" passes through the query "g" first. For
    // ASCII text only.
    void type(const char* text) { QTest::keyClicks(sheet.field(), QString::fromUtf8(text)); }
};

TEST(CommandPaletteSheet, TypingFiltersArrowsMoveReturnPicksAndEscapeOnlyDismisses) {
    Sheet s;
    s.sheet.show();
    EXPECT_EQ(s.sheet.field()->placeholderText(), QString::fromUtf8(CommandPaletteSheet::placeholder));
    EXPECT_EQ(s.ids(), (std::vector<std::string>{"command:refresh", "change:src/app.js"}));

    s.type("gu");
    // Only presence and absence are checked, not the ranking, so a change in the scoring does not
    // break this test.
    const auto found = s.ids();
    EXPECT_NE(std::find(found.begin(), found.end(), "file:gulpfile.js"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "command:refresh"), found.end());
    EXPECT_EQ(s.ids().back(), "ask-agent");
    QTest::keyClick(s.sheet.field(), Qt::Key_Down);
    EXPECT_EQ(s.sheet.state()->selected(), 1);
    QTest::keyClick(s.sheet.field(), Qt::Key_Up);
    QTest::keyClick(s.sheet.field(), Qt::Key_Up);  // stops at the first row
    EXPECT_EQ(s.sheet.state()->selected(), 0);
    QTest::keyClick(s.sheet.field(), Qt::Key_Down);
    QTest::keyClick(s.sheet.field(), Qt::Key_Return);
    // The dismissal comes before the pick. The expected id is read after Return, so the check also
    // relies on the results staying in place.
    EXPECT_EQ(s.events, (std::vector<std::string>{"dismiss", "pick " + s.ids()[1]}));

    // A new query starts from the first row again; Escape dismisses without a pick.
    s.events.clear();
    s.type("i");
    EXPECT_EQ(s.sheet.state()->selected(), 0);
    QTest::keyClick(s.sheet.field(), Qt::Key_Escape);
    EXPECT_EQ(s.events, std::vector<std::string>{"dismiss"});

    // Showing it again starts over from an empty query.
    s.sheet.hide();
    s.sheet.show();
    EXPECT_TRUE(s.sheet.field()->text().isEmpty());
    EXPECT_EQ(s.sheet.state()->query(), "");
}

TEST(CommandPaletteSheet, AClickPicksTheRowUnderItEvenWhenAnotherIsHighlighted) {
    Sheet s;
    s.sheet.show();
    QWidget* viewport = s.sheet.resultViewport();
    // Find the second row by scanning down the viewport.
    QPoint second;
    // Scanning avoids assuming a row height or top margin. The first y that answers 1 is the row's
    // upper edge; four pixels more puts the click inside the row.
    for (int y = 0; y < viewport->height(); ++y) {
        if (s.sheet.rowAt(QPoint(40, y)) == 1) {
            second = QPoint(40, y + 4);
            break;
        }
    }
    // A default QPoint is (0, 0) and counts as null, while a found one has x = 40, so this fails
    // exactly when no second row was met.
    ASSERT_FALSE(second.isNull());
    // The highlight is on row 0 while the click goes to row 1, so a pick of the highlighted row
    // would show up as the wrong id.
    EXPECT_EQ(s.sheet.state()->selected(), 0);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, second);
    EXPECT_EQ(s.events, (std::vector<std::string>{"dismiss", "pick change:src/app.js"}));
}

TEST(ModelPalette, OpensWithTheEnabledCommandsAndAPickIsRecordedThenCarriedOutLater) {
    test::ModelHarness harness;
    auto model = harness.makeModel(false, false);
    model->saveNow();  // the settings folder is there, as in the app
    ModelPalette& palette = ModelPalette::of(*model);
    // One palette belongs to each model: later calls must reach the same object, because it holds
    // the item cache and the hooks.
    EXPECT_EQ(&palette, &ModelPalette::of(*model));

    // Never over quick open.
    model->settings.showQuickOpen = true;
    palette.openCommandPalette();
    EXPECT_FALSE(model->settings.showPalette.get());
    model->settings.showQuickOpen = false;

    palette.openCommandPalette();
    EXPECT_TRUE(model->settings.showPalette.get());
    // Without this check the loop below would pass on an empty list. With no repository opened,
    // commands are the only kind to offer.
    ASSERT_FALSE(palette.itemsCache().empty());
    for (const PaletteItem& item : palette.itemsCache()) EXPECT_EQ(item.kind(), PaletteKind::command) << item.id();

    CommandPaletteSheet sheet(*model);
    sheet.show();
    // Typed as one input event: the test library's key clicks know only ASCII.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("快捷键"));
    // The event has key code 0 and carries only text, which the line edit inserts as if an input
    // method had delivered it.
    QApplication::sendEvent(sheet.field(), &typed);
    ASSERT_FALSE(sheet.state()->results().empty());
    EXPECT_EQ(sheet.state()->results().front().id(), "command:shortcuts");
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    // The palette closes within the key press itself, while the shortcut sheet is still hidden.
    EXPECT_FALSE(model->settings.showPalette.get());
    // The action waits for a later turn, after the sheet is gone.
    EXPECT_EQ(model->settings.showShortcuts.get(), ShortcutSheetState::hidden);
    // The harness runs the model's queued work and processEvents that of Qt; the picked command
    // has been carried out once both are through.
    harness.settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->settings.showShortcuts.get(), ShortcutSheetState::pinned);
    EXPECT_EQ(model->settings.paletteUsage.records.at("command:shortcuts").count, 1);
    // The pick also reaches the disk, in the settings folder that saveNow created at the start.
    EXPECT_NE(readFile(harness.settings / "Tovak/palette-usage.json").find("command:shortcuts"), std::string::npos);
}

TEST(ModelPalette, CommitSplitGoesToTheAIAreaAndAskingTriesTheSelectionFirst) {
    test::ModelHarness harness;
    auto model = harness.makeModel(false, false);
    ModelPalette& palette = ModelPalette::of(*model);
    // The list is kept in a local so that begin and end come from the same container even if
    // calls() returns a copy.
    auto count = [&](const std::string& name) {
        const auto calls = harness.peers.calls();
        return std::count(calls.begin(), calls.end(), name);
    };
    palette.suggestCommitSplit();
    EXPECT_EQ(count("suggestCommitSplit"), 1);

    // Without the hook, and when it finds nothing selected, the question falls back to the
    // current document or diff; a selection asked about ends it there.
    palette.askAIAboutCurrent();
    EXPECT_EQ(harness.peers.assists.size(), 1u);
    bool selected = false;
    int asked = 0;
    ModelPalette::AreaHooks hooks;
    // Captures by reference, so setting selected later changes the hook's answer without
    // installing it again.
    hooks.askAIAboutSelection = [&] {
        ++asked;
        return selected;
    };
    palette.setAreaHooks(std::move(hooks));
    palette.askAIAboutCurrent();
    EXPECT_EQ(harness.peers.assists.size(), 2u);
    selected = true;
    palette.askAIAboutCurrent();
    // Still two: the first came without a hook, the second after the hook answered false, and the
    // third call ended at the hook's true. The hook itself ran twice.
    EXPECT_EQ(harness.peers.assists.size(), 2u);
    EXPECT_EQ(asked, 2);
}

TEST(DemoPicture, IsA480By200Png) {
    const auto data = demoPictureData();
    ASSERT_TRUE(data.has_value());
    // A PNG starts with one non-letter byte, so the readable name begins at offset 1.
    EXPECT_EQ(data->substr(1, 3), "PNG");
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(data->data()), int(data->size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(480, 200));
    // Teal on the leading side, indigo on the trailing one.
    const QColor left = image.pixelColor(2, 198), right = image.pixelColor(477, 2);
    // Comparing channels instead of exact colours leaves room for small shifts in the gradient
    // while still catching swapped sides.
    EXPECT_GT(left.green(), left.red());
    EXPECT_GT(right.blue(), right.green());
}

TEST(FrameHook, WhatWaitsForTheNextFrameRunsOnceTheRootWindowHasDrawnOne) {
    test::ManualClock clock;
    PerfLog log(PerfOptions{}, clock);
    QWidget root;
    root.resize(200, 120);
    FrameHook::install(root, log);
    root.show();
    // Lets the window's first paint pass before anything is waiting, so the body below depends on
    // a frame drawn later.
    QCoreApplication::processEvents();
    bool ran = false;
    // Must not call the body at once, although a frame was already drawn. The loop below allows
    // about half a second for the next one.
    log.afterNextFrame([&] { ran = true; });
    EXPECT_FALSE(ran);
    // The request asked the root for a repaint; the body runs after that frame.
    for (int i = 0; i < 50 && !ran; ++i) QTest::qWait(10);
    EXPECT_TRUE(ran);
}

// A root that counts its paints, so the test can tell the frame's lines came after one.
class CountingRoot final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(FrameHook, ATracesFrameLinesAreWrittenAfterTheRootWindowPaintedOnTheManualClock) {
    test::ManualClock clock;
    test::TempDir dir;
    const std::string path = dir / "perf.log";
    PerfLog log(PerfOptions::fromArguments({"Tovak", "--perf-log", path}), clock, clock.wallNow());
    CountingRoot root;
    root.resize(200, 120);
    FrameHook::install(root, log);
    root.show();
    QCoreApplication::processEvents();

    // On the manual clock the trace begins at 0, is published at 30, and is viewed and queued for
    // a frame at 35. The last advance makes it 45 before the frame is drawn. Hence publishToFrame
    // is 45 - 30 = 15, viewToFrame and frameQueue are both 45 - 35 = 10, and the total is 45.
    const PerfLog::UITrace trace = log.beginUITrace("allChanges.open", true);
    clock.advance(test::ManualClock::Duration(30));
    log.tracePublished(trace);
    clock.advance(test::ManualClock::Duration(5));
    log.traceViewed("allChanges.open");
    const int paintsBefore = root.paints;
    log.traceFrame("allChanges.open");
    clock.advance(test::ManualClock::Duration(10));
    // The tab after the name matters: it matches the line with the total but not the phase lines,
    // whose names go on with ".phase".
    EXPECT_EQ(readFile(path).find("allChanges.open\t"), std::string::npos);  // no frame drawn yet
    // Reads the file anew on each call. Waiting in the loop takes real time only; the manual clock
    // stands still, so the figures do not depend on how long the frame takes.
    auto lines = [&] { return splitNonEmpty(readFile(path), '\n'); };
    for (int i = 0; i < 100 && lines().size() < 7; ++i) QTest::qWait(10);
    EXPECT_GT(root.paints, paintsBefore);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "allChanges.open.phase.toPublish\t30.0\tsample=1 ",
                           "allChanges.open.phase.publishToView\t5.0\tsample=1 ",
                           "allChanges.open.phase.publishToFrame\t15.0\tsample=1 ",
                           "allChanges.open.phase.viewToFrame\t10.0\tsample=1 ",
                           "allChanges.open.phase.frameQueue\t10.0\tsample=1 ",
                           "allChanges.open\t45.0\tsample=1",
                           "allChanges.stall\t10.0\tallChanges.open sample=1",
                       }));
}

TEST(LayoutScreenshot, PaletteSheetInItsOverlay) {
    TovakStyle::install();
    // Only its items are used here. It is declared before the window, so the vector is still there
    // when the sheet that refers to it is destroyed with the window.
    Sheet s;
    QWidget window;
    window.setObjectName("main");
    ThemeScope::bind(&window, ThemeEnvironment::shared());
    window.resize(1100, 700);
    auto* overlay = new SheetOverlay(&window);
    // Pick and dismiss stay empty because the test only types and moves the highlight.
    auto* sheet = new CommandPaletteSheet(CommandPaletteSheet::Inputs{
        [&s]() -> const std::vector<PaletteItem>& { return s.items; }, [] { return PaletteUsage{}; }, {}, {}, {}});
    overlay->setContent(sheet);
    window.show();
    overlay->present();
    QTest::keyClicks(sheet->field(), QString::fromUtf8("gu"));
    QTest::keyClick(sheet->field(), Qt::Key_Down);
    // Handles the pending layout and paint work, so the grab shows the filtered rows with the
    // second one highlighted.
    QCoreApplication::processEvents();
    // Saving does not create folders, so the directory has to exist first.
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(window.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/layout-palette.png"));
}

} // namespace
} // namespace tovak

namespace tovak {
namespace {

TEST(ModelPalette, PreparesTheFileItemsOfTheOpenRepositoryAndDropsThoseOfAnotherOne) {
    test::ModelHarness harness;
    test::TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.commitAll();
    // Committed and then edited, so the repository offers both a commit item and a change item.
    repo.write("a.txt", "b\n");
    auto model = harness.makeModel(false, false);
    ModelPalette& palette = ModelPalette::of(*model);
    harness.open(*model, repo.path());
    ASSERT_TRUE(model->project.snapshot->has_value());

    // Opening is what fills the item cache. The flag is cleared straight after, so that each call
    // opens the palette afresh.
    auto ids = [&] {
        palette.openCommandPalette();
        model->settings.showPalette = false;
        std::set<std::string> out;
        for (const PaletteItem& item : palette.itemsCache()) out.insert(item.id());
        return out;
    };
    // docs/guide.md does not exist in the repository: file items come from this list of paths, not
    // from the disk.
    model->settings.browserPaths = TextList{"a.txt", "docs/guide.md"};
    harness.settle();
    auto first = ids();
    EXPECT_TRUE(first.count("file:docs/guide.md"));
    EXPECT_TRUE(first.count("change:a.txt"));
    EXPECT_TRUE(first.count("commit:" + repo.head()));

    // A build that finishes after the repository changed is dropped.
    model->settings.browserPaths = TextList{"other.txt"};
    // The order is the point: the new paths start a build for the open repository, and the address
    // changes before settle lets it finish.
    model->project.repositoryURL = std::string("/elsewhere");
    harness.settle();
    auto second = ids();
    EXPECT_FALSE(second.count("file:other.txt"));
    // The items prepared earlier stay; the late result is thrown away without emptying them.
    EXPECT_TRUE(second.count("file:docs/guide.md"));
}

} // namespace
} // namespace tovak
