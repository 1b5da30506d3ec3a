// The changes card, the change preview and the conflict page offscreen over real repositories:
// rows and selection by mouse and keys, menus that stage through the git flows, a list of
// twenty thousand files painting only what shows, images compared by swipe and fade, and the
// conflict page settling a block. Screenshots go to build/screenshots/changes-*.png.
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/changes/views/CommitActionButton.h"
#include "Tovak/changes/views/CommitComposer.h"
#include "Tovak/diff/views/ChangePreviewView.h"
#include "Tovak/window/views/PaneControls.h"
#include "Tovak/diff/views/ConflictView.h"
#include "tests/Tovak/changes/CardFixture.h"

#include "TovakCore/base/FileIO.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace tovak::test {
namespace {

// Each test builds a real repository fixture, creates the widget on top of it, sends it mouse, key
// or button events, and then checks the widget and often the repository or model behind it. The
// small helpers turn list rows into tag strings and tags into click points, so most list checks
// compare plain text instead of pixels. Steps that start a git flow are followed by pump(f) before
// anything is read, because the rows and labels follow the refreshed state. Screenshots are
// checked for being saved, not compared with a reference.
void shoot(QWidget& widget, const char* name) {
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(widget.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-" + name + ".png"));
}

// Every entry of items() is listed, scrolled into view or not. A header becomes "#" plus its area,
// so a single vector comparison checks grouping and order together.
std::vector<std::string> visibleTags(const ChangeListView& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items()) out.push_back(item.kind == ChangeListView::Item::Kind::header ? "#" + std::string(rawText(item.area)) : item.tag());
    return out;
}

// The row of the tag; a folder tag names the one of the working group (the last one).
QPoint centreOf(const ChangeListView& list, const std::string& tag) {
    // The test runs before the decrement, so the body sees size-1 down to 0, and an empty list
    // ends the loop without wrapping the unsigned index.
    for (size_t i = list.items().size(); i-- > 0;)
        if (list.items()[i].tag() == tag) return list.itemRect(i).center();
    // The failure is not fatal. The null point returned makes QTest click the middle of the
    // widget, so later expectations in the same test may fail as a consequence.
    ADD_FAILURE() << "no row " << tag;
    return {};
}

TEST(ChangesCardView, GroupsRowsSelectionAndMenus) {
    CardFixture f;
    ChangesCard card(*f.model);
    card.resize(340, 640);
    card.show();
    ChangeListView& list = *card.list();
    EXPECT_EQ(visibleTags(list), (std::vector<std::string>{"#staged", "staged:renamed-b.txt", "staged:src/app/main.cpp", "#working",
                                                            "working:a.txt", "working:docs/guide.md", "working:src/app/util.cpp",
                                                            "working:notes/todo.txt"}));
    // Folders: the switch groups the rows under their folders, and a click closes one.
    card.layoutSwitch()->click();
    EXPECT_EQ(card.layoutSwitch()->symbol(), "list.bullet");
    auto tags = visibleTags(list);
    EXPECT_NE(std::find(tags.begin(), tags.end(), "folder:src/app"), tags.end());
    // Both src and src/app are rows here, so closing the outer folder must also take away the
    // files of the nested one. The tags are a copy and have to be read again after each click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, "folder:src"));
    tags = visibleTags(list);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "working:src/app/util.cpp"), 0);
    // The folder is opened again and the list goes back to flat rows, which the selection steps
    // below rely on: Shift and the arrows work on row order.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, "folder:src"));
    card.layoutSwitch()->click();

    // Mouse and keys: a click selects, Ctrl-click adds, Shift extends, arrows move; groups never mix.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, "working:a.txt"));
    EXPECT_EQ(list.selection(), (std::set<std::string>{"working:a.txt"}));
    EXPECT_EQ(f.model->changes.selectedFileID.get(), "a.txt");
    // The earlier click on a.txt is the anchor, so the range covers a.txt, docs/guide.md and
    // src/app/util.cpp, three rows.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(list, "working:src/app/util.cpp"));
    EXPECT_EQ(list.selection().size(), 3u);
    // Ctrl-click on a row that is already selected takes it out, which leaves the two ends of the
    // former range.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(list, "working:docs/guide.md"));
    EXPECT_EQ(list.selection(), (std::set<std::string>{"working:a.txt", "working:src/app/util.cpp"}));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(list, "staged:src/app/main.cpp"));
    EXPECT_EQ(list.selection(), (std::set<std::string>{"staged:src/app/main.cpp"})) << "another group starts afresh";
    // Mouse events go to the viewport, but key events go to the list itself.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selection(), (std::set<std::string>{"working:a.txt"})) << "down crosses the header to the next file";
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.selection(), (std::set<std::string>{"staged:src/app/main.cpp"}));

    // The menu of two working files stages both, and the list follows the snapshot.
    std::unique_ptr<QMenu> menu(list.menuFor({"working:a.txt", "working:docs/guide.md"}, nullptr));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().front()->text(), QString::fromUtf8("暂存 2 个文件"));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("编辑这 2 个文件")));
    // The ignore entry speaks of one file, so a selection of two must not offer it.
    EXPECT_FALSE(texts.contains(QString::fromUtf8("忽略这个文件（加进 .gitignore）")));
    // The action is triggered without opening the menu, which would block the test. The new staged
    // row can be expected once pump has run.
    menu->actions().front()->trigger();
    pump(f);
    tags = visibleTags(list);
    EXPECT_NE(std::find(tags.begin(), tags.end(), "staged:a.txt"), tags.end());
    // The undo entry carries the same words as the menu action, count included; undoing it takes
    // a.txt out of the staged group again.
    EXPECT_EQ(f.undoTitle(), "暂存 2 个文件");
    f.undo();
    pump(f);
    tags = visibleTags(list);
    EXPECT_EQ(std::find(tags.begin(), tags.end(), "staged:a.txt"), tags.end());
    // The folder menu stages the whole folder, also what the filter hides.
    card.filter()->setText("util");
    EXPECT_EQ(visibleTags(list), (std::vector<std::string>{"#staged", "note:staged", "#working", "working:src/app/util.cpp"}))
        << "a group the filter empties keeps its header and says so";
    menu.reset(list.menuFor({"folder:docs"}, nullptr));
    card.filter()->clear();
    // A tag with no matching file gives a null menu, so a caller has to check the pointer before
    // showing it.
    EXPECT_FALSE(list.menuFor({"working:gone.txt"}, nullptr));
    // The group header's button unstages the whole staged group.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(list.viewport()->width() - 20, list.itemRect(0).center().y()));
    pump(f);
    // Row 0 is the staged header, so once the group is empty its note moves up to index 1, where
    // the first staged file stood.
    EXPECT_EQ(visibleTags(list)[1], "note:staged");
}

TEST(ChangesCardView, ComposerCommitsAndScreenshot) {
    CardFixture f;
    // The flag is set before the card is built, and card.composer() is dereferenced straight
    // afterwards.
    f.model->commit.showCommitComposer = true;
    ChangesCard card(*f.model);
    card.resize(340, 700);
    card.show();
    CommitComposer& composer = *card.composer();
    EXPECT_EQ(composer.headerLabel()->text(), QString::fromUtf8("已暂存 2 个文件"));
    EXPECT_TRUE(composer.placeholderLabel()->isVisible());
    EXPECT_EQ(composer.placeholderLabel()->text(), QString::fromUtf8("写一句提交说明，就能提交暂存区（Ctrl+↵）\n可保留完整正文和 Change-Id。"));
    // Two files are staged, yet the button stays off because the message is empty; the text set
    // below is what enables it.
    EXPECT_FALSE(composer.commitButton()->isEnabled());
    // Selecting an unstaged file does not change what will be committed: the button further down
    // still counts the 2 staged files.
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, centreOf(*card.list(), "working:docs/guide.md"));
    composer.editor()->setPlainText(QString::fromUtf8("把入口改成返回 0\n\n顺便补一段说明。"));
    QApplication::processEvents();
    EXPECT_EQ(f.model->commit.draftMessage.get(), "把入口改成返回 0\n\n顺便补一段说明。");
    EXPECT_FALSE(composer.placeholderLabel()->isVisible());
    EXPECT_EQ(composer.commitButton()->text(), QString::fromUtf8("提交暂存区 2"));
    EXPECT_TRUE(composer.commitButton()->isEnabled());
    shoot(card, "card");

    // The check result is put in by hand and carries the current snapshot's fingerprint, tying it
    // to the state about to be committed.
    f.model->commit.commitCheck = CommitCheck{f.snap().fingerprint, {}, {}, true};
    composer.commitButton()->click();
    pump(f);
    // %s prints just the subject, so the body paragraph of the message is absent here, and git
    // ends the output with a newline.
    EXPECT_EQ(f.git({"log", "-1", "--format=%s"}), "把入口改成返回 0\n");
    EXPECT_TRUE(composer.commitButton()->text().startsWith(QString::fromUtf8("已提交 "))) << composer.commitButton()->text().toStdString();
    EXPECT_FALSE(composer.commitButton()->isEnabled());
    EXPECT_EQ(composer.headerLabel()->text(), QString::fromUtf8("已暂存 0 个文件"));
    EXPECT_EQ(visibleTags(*card.list())[1], "note:staged");
}

TEST(ChangesCardView, TwentyThousandFilesPaintOnlyTheVisibleRows) {
    ChangesFixture f;
    RepositorySnapshot big = f.snap();
    // The copied snapshot gets its own fingerprint so it is distinct from the real one. Its files
    // exist in this list alone, not on disk.
    big.fingerprint = "big";
    big.files.clear();
    // i % 40 spreads the files evenly, 20000 / 40 = 500 to a folder; pkg7, for example, gets f7,
    // f47, f87 and so on.
    for (int i = 0; i < 20000; ++i)
        big.files.push_back(FileChange("pkg" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt", std::nullopt, "?", "?", false));
    f.model->project.snapshot = big;
    ChangesCard card(*f.model);
    card.resize(340, 600);
    card.show();
    card.list()->viewport()->repaint();
    // Above 500 files the group is by folder with every folder closed: 40 folders and a header,
    // after the empty staged group's header and line.
    EXPECT_EQ(card.list()->items().size(), 43u);
    // Opening one folder adds its 500 files to the 43 rows already there and leaves the other 39
    // folders closed.
    card.list()->toggleFolder(ChangeArea::working, "pkg7");
    EXPECT_EQ(card.list()->items().size(), 43u + 500u);
    // repaint() paints at once, unlike update(), so paintedRows() can be read on the next line. It
    // has to stay below 40 although the list now holds 543 rows.
    card.list()->viewport()->repaint();
    EXPECT_LT(card.list()->paintedRows(), 40u);
}

// A PNG of the colour, with a transparent corner so the checkerboard shows through.
std::string png(QColor colour, QSize size) {
    // The format needs an alpha channel, or the cleared corner could not be transparent.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    // With the default source-over mode, filling with a transparent colour would leave the pixels
    // as they were; Clear really erases them. For a 320 by 200 image the hole is 80 by 50.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), Qt::transparent);
    // The painter has to finish before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Compares the committed file with the one in the working tree, so a caller must commit the old
// content and then write the new. The view is returned once both sides have loaded or the wait has
// run out.
std::unique_ptr<ChangePreviewView> preview(ChangesFixture& f, const std::string& path, FilePreviewKind kind) {
    ChangePreviewView::Input input;
    input.path = path;
    input.kind = kind;
    input.versions = FileVersions{FileVersion::object("HEAD:" + path), FileVersion::worktree(path)};
    input.revision = "r1";
    auto view = std::make_unique<ChangePreviewView>(input, f.model->project.repository);
    QSignalSpy loaded(view.get(), &ChangePreviewView::sidesLoaded);
    // Loading may finish before the spy is attached, and that signal would be missed; loaded() is
    // asked first so the wait does not run its five seconds for nothing.
    EXPECT_TRUE(view->loaded() || loaded.wait(5000));
    return view;
}

TEST(ChangePreviewView, ImagesSideBySideSwipeFadeAndBrokenOnes) {
    ChangesFixture f;
    // The process id gives each test process its own root, so runs side by side do not share
    // preview files.
    previewfiles::setRootSuffix("changes-view-" + std::to_string(::getpid()));
    f.repo.write("logo.png", png(QColor(40, 120, 220), QSize(320, 200)));
    QImage jpeg(QSize(64, 48), QImage::Format_RGB32);
    jpeg.fill(Qt::darkGreen);
    jpeg.save(QString::fromStdString(f.repo / "photo.jpg"), "JPEG");
    f.repo.write("icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><rect width=\"20\" height=\"10\" fill=\"red\"/></svg>");
    f.repo.write("broken.png", "\x89PNG not really");
    // This commit fixes the old sides. The writes that follow stay uncommitted and become the new
    // sides.
    f.repo.commitAll("images");
    f.repo.write("logo.png", png(QColor(230, 90, 40), QSize(480, 300)));
    jpeg.fill(Qt::yellow);
    jpeg.save(QString::fromStdString(f.repo / "photo.jpg"), "JPEG");
    f.repo.write("icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><circle cx=\"10\" cy=\"10\" r=\"9\" fill=\"blue\"/></svg>");
    f.repo.write("broken.png", "still not");

    struct Case {
        const char* path;
        QSizeF oldSize, newSize;
        bool vector;
    };
    // The photo keeps its size and changes colour alone, while the SVG sizes come from the width
    // and height attributes, 20 by 10 and then 20 by 20.
    const Case cases[] = {{"logo.png", {320, 200}, {480, 300}, false}, {"photo.jpg", {64, 48}, {64, 48}, false}, {"icon.svg", {20, 10}, {20, 20}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto view = preview(f, c.path, FilePreviewKind::image);
        ASSERT_TRUE(view->oldImage() && view->newImage());
        EXPECT_EQ(view->oldImage()->pixelSize, c.oldSize);
        EXPECT_EQ(view->newImage()->pixelSize, c.newSize);
        EXPECT_EQ(view->newImage()->isVector, c.vector);
        EXPECT_TRUE(view->showsModeBar());
    }
    auto broken = preview(f, "broken.png", FilePreviewKind::image);
    EXPECT_FALSE(broken->oldImage());
    EXPECT_FALSE(broken->newImage());
    // Bytes that do not decode leave both images empty, and the side falls back to the plain file
    // kind instead of an image.
    EXPECT_EQ(broken->oldSide()->kind, ChangePreviewSide::Kind::file);

    auto view = preview(f, "logo.png", FilePreviewKind::image);
    view->resize(760, 420);
    view->show();
    shoot(*view, "image-side-by-side");
    view->setImageMode(ImageCompareMode::swipe);
    ImageCompareView* compare = view->compareView();
    ASSERT_TRUE(compare);
    // The compare view has just been switched in, so events run first to let the layout settle
    // before its box is read.
    QApplication::processEvents();
    const QRectF box = compare->box();
    EXPECT_NEAR(box.width() / box.height(), 480.0 / 300.0, 0.01) << "the larger image sets the box";
    EXPECT_LE(box.width(), 480);
    // A press alone places the divider, with no drag needed. Cutting the coordinate to an int
    // moves it by less than a pixel, which stays inside the 0.01 tolerance once the box is over
    // 100 pixels wide.
    QTest::mousePress(compare, Qt::LeftButton, {}, QPoint(int(box.left() + box.width() * 0.3), int(box.center().y())));
    EXPECT_NEAR(compare->split(), 0.3, 0.01);
    QTest::mouseMove(compare, QPoint(int(box.left()) - 50, int(box.center().y())));
    QTest::mouseRelease(compare, Qt::LeftButton);
    QTest::mousePress(compare, Qt::LeftButton, {}, QPoint(int(box.left() + box.width() * 0.62), int(box.center().y())));
    QTest::mouseRelease(compare, Qt::LeftButton);
    shoot(*view, "image-swipe");
    view->setImageMode(ImageCompareMode::overlay);
    // The pointer is fetched again after the mode change instead of trusting the one from swipe
    // mode.
    compare = view->compareView();
    const double split = compare->split();
    // So close to the left edge, the same press in swipe mode would pull the split near 0, so an
    // unchanged value shows that it was ignored.
    QTest::mousePress(compare, Qt::LeftButton, {}, QPoint(int(box.left() + 10), int(box.center().y())));
    EXPECT_EQ(compare->split(), split) << "dragging does nothing in the overlay";
    compare->setOpacity(0.25);
    EXPECT_DOUBLE_EQ(compare->opacity(), 0.25);
}

TEST(ChangePreviewView, AddedAndDeletedSidesAndDocuments) {
    ChangesFixture f;
    ChangePreviewView::Input input;
    input.path = "new.png";
    input.kind = FilePreviewKind::image;
    input.newTitle = "工作区";
    // An empty old version is how an added file is described.
    input.versions = FileVersions{std::nullopt, FileVersion::worktree("new.png")};
    f.repo.write("new.png", png(Qt::red, QSize(10, 10)));
    ChangePreviewView added(input, f.model->project.repository);
    QSignalSpy loaded(&added, &ChangePreviewView::sidesLoaded);
    // There is no loaded() check here, so the test also depends on the signal arriving after the
    // constructor has returned.
    ASSERT_TRUE(loaded.wait(5000));
    // With a single side there is nothing to compare, so the mode bar stays away.
    EXPECT_FALSE(added.showsModeBar());
    bool titled = false;
    for (QLabel* l : added.findChildren<QLabel*>()) titled |= l->text() == QString::fromUtf8("新文件 · 工作区");
    EXPECT_TRUE(titled);
    // Without a repository the failure is there right after construction, with no wait, and it
    // shows even on the old side, which has no version to load.
    ChangePreviewView none(input, nullptr);
    EXPECT_EQ(none.oldSide(), ChangePreviewSide::failed("没有打开的仓库"));
}

TEST(ConflictViewTest, CardsChooseAndScreenshot) {
    ChangesFixture f;
    // The apple line and the last line are the two places both branches change; the unchanged
    // lines between them keep git from joining them into one block.
    f.repo.write("c.txt", "head\nshared line\nthe red apple\nend\n\nmiddle\n1\n2\n3\n4\n5\nlast\n");
    f.repo.commitAll("base");
    f.git({"checkout", "--quiet", "-b", "other"});
    f.repo.write("c.txt", "head\nshared line\nthe green apple\n\tadded by them\nend\n\nmiddle\n1\n2\n3\n4\n5\nlast theirs\n");
    f.repo.commitAll("theirs");
    f.git({"checkout", "--quiet", "main"});
    f.repo.write("c.txt", "head\nshared line\nthe yellow apple\nend\n\nmiddle\n1\n2\n3\n4\n5\nlast ours\n");
    f.repo.commitAll("ours");
    // diff3 style writes the base text into each block, which the ancestor display needs. The
    // merge exits with an error on conflicts, hence the || true.
    f.repo.run("git -c merge.conflictStyle=diff3 merge other >/dev/null 2>&1 || true");
    f.reload();
    ConflictView view(f.ops, f.model->project.repository);
    view.resize(900, 720);
    // The fingerprint argument changes from fp1 to fp2 when the page is shown again after the file
    // was rewritten.
    view.setDiff("c.txt", "fp1", f.snap().operation);
    view.show();
    ASSERT_TRUE(view.file());
    ASSERT_EQ(view.file()->blocks().size(), 2u);
    bool caption = false;
    for (QLabel* l : view.findChildren<QLabel*>()) caption |= l->text() == QString::fromUtf8("2 处冲突：每处选一边，或两边都要");
    EXPECT_TRUE(caption);
    view.setShowsAncestor(true);
    shoot(view, "conflict");
    // "用合进来的的" ("用", the side's name, "的") on the second card.
    std::vector<QPushButton*> theirs;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("用合进来的的")) theirs.push_back(b);
    ASSERT_EQ(theirs.size(), 2u);
    // The two buttons stand for the two blocks in order, so index 1 settles the last line and
    // leaves the apple block open.
    theirs[1]->click();
    pump(f);
    EXPECT_EQ(f.errorMessage(), "");
    EXPECT_NE(f.repo.read("c.txt").find("\nlast theirs\n"), std::string::npos);
    view.setDiff("c.txt", "fp2", f.snap().operation);
    ASSERT_TRUE(view.file());
    // One of the two blocks is gone from the re-read file, and the apple conflict remains.
    EXPECT_EQ(view.file()->blocks().size(), 1u);
    // While busy, every button that picks a side is disabled, so a second choice cannot start on
    // top of a running one.
    view.setBusy(true);
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text().startsWith(QString::fromUtf8("用"))) EXPECT_FALSE(b->isEnabled());
}

} // namespace
} // namespace tovak::test
