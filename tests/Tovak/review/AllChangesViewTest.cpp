// The all-changes page offscreen over a model on a real repository in which the real tovak-hook
// recorded two agent turns, each editing one file in two places: the keyboard walk across files
// and turns, accept and reject from the page with undo (index and work tree checked after each
// step), search with its rail markers, the turn filter, the progress figures through undo, the
// done panel once everything is committed, and screenshots in two themes
// (build/screenshots/review-page-*.png).
#include "Tovak/agents/AgentTurnsModel.h"
#include "Tovak/changes/DiffLoading.h"
#include "Tovak/diff/DiffKeys.h"
#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/review/AllChangesNavigator.h"
#include "Tovak/review/ReviewFileHeader.h"
#include "Tovak/review/ReviewPage.h"
#include "Tovak/review/TurnDiff.h"
#include "Tovak/review/views/AllChangesView.h"
#include "Tovak/review/views/CommitCheckView.h"
#include "Tovak/review/views/CommitExclusionNote.h"
#include "Tovak/review/views/DoneState.h"
#include "Tovak/review/views/ReviewCommentViews.h"
#include "Tovak/review/views/ReviewFileHeaders.h"
#include "Tovak/review/views/ReviewMarkerRail.h"
#include "Tovak/review/views/TurnOnlyDiff.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/WaitingIndicator.h"
#include "tests/Tovak/agents/AgentTestSupport.h"
#include "tests/Tovak/support/FakeEditorWorkspace.h"
#include "tests/Tovak/support/ModelHarness.h"

#include "TovakCore/agent/AIEventStore.h"
#include "TovakCore/agent/TovakShared.h"

#include <QAccessible>
#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace tovak {
namespace {

std::string lines(const std::string& tag) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += tag + std::to_string(i) + "\n";
    return text;
}
std::string edited(std::string text, const std::string& tag) {
    text.replace(text.find(tag + "2\n"), tag.size() + 2, tag + "2 changed\n");
    text.replace(text.find(tag + "28\n"), tag.size() + 3, tag + "28 changed\n");
    return text;
}

void saveShot(QWidget& w, const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(TOVAK_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(w.grab().toImage().save(QString::fromStdString((folder / name).string())));
}

class AllChangesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        repo.repo.write("b.txt", lines("b"));
        repo.repo.write("c.txt", lines("c"));
        repo.repo.commitAll("files");
        model = h.makeModel();
        h.open(*model, repo.root);
        turns = std::make_unique<AgentTurnsModel>(*model, AgentTurnsModel::Options{nullptr, [] {}, {}});
        first = recordTurn("b.txt", edited(lines("b"), "b"));
        second = recordTurn("c.txt", edited(lines("c"), "c"));
        model->changes.content = TovakContent::allChanges;
        env.setTheme(TovakTheme::unchecked("lime"));
        reload();
    }
    std::string recordTurn(const std::string& path, const std::string& text) {
        QSignalSpy ended(&turns->turns(), &AgentTurns::turnEndRecorded);
        EXPECT_EQ(repo.run("prompt", test::fixture("claude-userpromptsubmit", repo.root)).status, 0);
        EXPECT_EQ(repo.run("pre", test::editOf(repo, "claude-pretooluse-edit", path)).status, 0);
        repo.repo.write(path, text);
        EXPECT_EQ(repo.run("post", test::editOf(repo, "claude-posttooluse-edit", path)).status, 0);
        EXPECT_EQ(repo.run("stop", test::fixture("claude-stop", repo.root)).status, 0);
        QSignalSpy refreshed(&turns->turns(), &AgentTurns::refreshed);
        turns->refreshAgentEvents();
        EXPECT_TRUE(refreshed.count() || refreshed.wait(10000));
        EXPECT_TRUE(ended.count() || ended.wait(10000));
        return model->review.aiBatches->back().id;
    }
    // What the app's peers do after every operation: read the snapshot and all changes again.
    void reload() {
        h.settle();
        model->reloadStatus();
        h.settle();
        changes::loadAllChanges(*model);
        h.settle();
        QApplication::processEvents();
        if (view) view->refresh();
    }
    void makeView() {
        view = std::make_unique<AllChangesView>(*model);
        ThemeScope::bind(view.get(), env);
        view->resize(1100, 760);
        view->show();
        QApplication::processEvents();
        view->refresh();
    }
    void key(const QString& text, Qt::Key k = Qt::Key_unknown, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        view->handleKey(&press);
    }
    std::string stopName() {
        auto s = view->currentStop();
        if (!s) return "none";
        const FileDiff* d = review::reviewPage(*model)->byKey().at(s->fileKey);
        if (!s->hunkID) return s->fileKey;
        for (size_t i = 0; i < d->hunks().size(); ++i)
            if (d->hunks()[i].id == *s->hunkID) return s->fileKey + "#" + std::to_string(i + 1);
        return s->fileKey + "#?";
    }
    // The page in a light and a dark theme, as prefix + theme + ".png".
    void shootInThemes(const std::string& prefix) {
        for (const char* theme : {"lime", "indigo"}) {
            env.setTheme(TovakTheme::unchecked(theme));
            env.setAppearance(std::string(theme) == "indigo" ? TovakAppearance::dark : TovakAppearance::light);
            view->refresh();
            QApplication::processEvents();
            saveShot(*view, prefix + theme + ".png");
        }
    }
    std::string cached() { return repo.repo.git({"diff", "--cached", "--name-only"}); }
    std::string file(const std::string& path) { return readFile(repo.root + "/" + path); }

    test::HookRepo repo;
    test::ModelHarness h;
    std::unique_ptr<TovakModel> model;
    std::unique_ptr<AgentTurnsModel> turns;
    ThemeEnvironment env;
    std::unique_ptr<AllChangesView> view;
    std::string first, second;
};

TEST(AllChangesNavigator, FileMovesUnseenSearchAndTitles) {
    // A (2 hunks), B (folded), C (no hunks), D (3 hunks).
    std::vector<AllChangesStop> stops{{"A", "1"}, {"A", "2"}, {"B", {}}, {"C", {}}, {"D", "1"}, {"D", "2"}, {"D", "3"}};
    struct Move {
        std::int64_t from;
        bool forward;
        std::int64_t to;
    };
    for (const Move m : {Move{5, false, 3}, Move{3, false, 2}, Move{2, false, 0}, Move{0, false, 0}, Move{1, true, 2},
                         Move{6, true, 6}, Move{9, true, 0}, Move{9, false, 6}, Move{-1, true, 0}})
        EXPECT_EQ(review::fileStopIndex(stops, m.from, m.forward), m.to) << m.from << " " << m.forward;

    std::vector<AllChangesStop> five{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}};
    std::vector<std::string> order;
    auto none = review::nextUnseenStop(five, 2, false, [&](const AllChangesStop& s) {
        order.push_back(s.fileKey);
        return true;
    });
    EXPECT_FALSE(none);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "e", "d", "c"}));
    EXPECT_EQ(review::nextUnseenStop(five, 3, true, [](const AllChangesStop& s) { return s.fileKey != "b"; }), 1);

    AIBatch turn;
    turn.started = 0;
    turn.prompt = std::string(30, 'x');
    EXPECT_TRUE(review::turnTitle(turn).ends_with("  " + std::string(30, 'x')));
    turn.prompt = std::string(31, 'y');
    EXPECT_TRUE(review::turnTitle(turn).ends_with(std::string(30, 'y') + "…"));
    turn.prompt.reset();
    EXPECT_TRUE(review::turnTitle(turn).ends_with("  （没有记下提示词）"));
}

TEST(ReviewMarkerRail, SlotsMergeNearMarkersAndClicksCycle) {
    std::vector<ReviewMarker::Destination> chosen;
    ReviewMarkerRail rail([&](const ReviewMarker::Destination& d) { chosen.push_back(d); });
    rail.resize(16, 150);  // 140 points to draw in: 10 slots
    rail.setMarkers({{ReviewMarker::Match{0}, 0.50, ThemeToken::accent, "一"},
                     {ReviewMarker::Match{1}, 0.52, ThemeToken::accent, "二"},
                     {ReviewMarker::Match{2}, 1.0, ThemeToken::accent, "三"}});
    const auto groups = rail.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at(5).size(), 2u);
    EXPECT_EQ(groups.at(9).size(), 1u);
    EXPECT_DOUBLE_EQ(rail.cell(5).center().y(), 5 + 5.5 * 14);
    EXPECT_EQ(rail.tooltip(5), QStringLiteral("一 · 此处有 2 项，连点切换"));
    for (int i = 0; i < 3; ++i) QTest::mouseClick(&rail, Qt::LeftButton, {}, rail.cell(5).center().toPoint());
    EXPECT_EQ(rail.tooltip(5), QStringLiteral("二 · 此处有 2 项，连点切换"));
    QTest::mouseClick(&rail, Qt::LeftButton, {}, rail.cell(9).center().toPoint());
    EXPECT_EQ(rail.tooltip(9), QStringLiteral("三"));
    EXPECT_EQ(chosen, (std::vector<ReviewMarker::Destination>{ReviewMarker::Match{0}, ReviewMarker::Match{1}, ReviewMarker::Match{0},
                                                               ReviewMarker::Match{2}}));
    EXPECT_EQ(rail.tooltip(5), QStringLiteral("一 · 此处有 2 项，连点切换"));  // another tick was chosen last
    EXPECT_EQ(review::slotGroups(rail.markers(), review::slotCount(20)).size(), 1u);
}

TEST_F(AllChangesViewTest, TheWalkMovesAcrossFilesAndDecidesWithUndo) {
    makeView();
    ASSERT_EQ(view->stops().size(), 4u);
    const std::string b = "working:b.txt", c = "working:c.txt";
    const std::string firstFile = view->stops()[0].fileKey, secondFile = view->stops()[2].fileKey;
    EXPECT_EQ((std::set<std::string>{firstFile, secondFile}), (std::set<std::string>{b, c}));
    EXPECT_EQ(stopName(), firstFile + "#1");
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 0 / 4 处"));
    EXPECT_EQ(view->acceptButton()->text(), QStringLiteral("⏎ 收下这处并暂存"));
    EXPECT_EQ(view->rejectButton()->text(), QStringLiteral("⌫ 丢弃这处…"));

    struct Step {
        QString text;
        std::string stop;
    };
    for (const Step& s : {Step{"j", firstFile + "#2"}, Step{"j", secondFile + "#1"}, Step{"k", firstFile + "#2"},
                          Step{".", secondFile + "#1"}, Step{",", firstFile + "#1"}, Step{"G", secondFile + "#2"},
                          Step{"j", secondFile + "#2"}, Step{"g", firstFile + "#1"}, Step{"J", firstFile + "#1"}})
        {
            key(s.text);
            EXPECT_EQ(stopName(), s.stop) << s.text.toStdString();
        }
    QKeyEvent altJ(QEvent::KeyPress, Qt::Key_J, Qt::AltModifier, "j");
    EXPECT_FALSE(view->handleKey(&altJ));

    // Return accepts the first hunk: it is staged, counted as seen, and the walk moves on.
    key("\r", Qt::Key_Return);
    reload();
    const std::string path = firstFile.substr(8);
    EXPECT_EQ(cached(), path + "\n");
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 1 / 4 处"));
    EXPECT_TRUE(model->review.lastAccept->has_value());
    EXPECT_TRUE(view->acceptToast()->isVisibleTo(view.get()));
    h.clock.advance(std::chrono::milliseconds(1300));
    EXPECT_TRUE(model->review.lastAccept->has_value());
    h.clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(model->review.lastAccept->has_value());
    ASSERT_TRUE(view->currentStop());
    EXPECT_FALSE(view->isSeen(*view->currentStop()));
    EXPECT_NE(stopName(), "staged:" + path + "#1");

    // Delete on a working hunk asks first; confirmed, the hunk's change leaves the work tree.
    const std::string before = file(secondFile.substr(8));
    key(".");
    ASSERT_EQ(view->currentStop()->fileKey, secondFile);
    const std::string rejected = stopName();
    key({}, Qt::Key_Backspace);
    ASSERT_TRUE(model->review.discardPrompt->has_value());
    auto confirm = model->review.discardPrompt.get()->confirm;
    model->review.discardPrompt = std::nullopt;
    // Time passes between the decision and the page's next step: the reason must still join
    // the decision, whose time the rejection carries.
    auto passing = QObject::connect(model.get(), &TovakModel::propertyChanged, [&](PropertyId id) {
        if (id == PropertyId::lastReject) h.clock.stall(std::chrono::milliseconds(1500));
    });
    confirm();
    reload();
    QObject::disconnect(passing);
    EXPECT_NE(file(secondFile.substr(8)), before);
    EXPECT_EQ(review::reviewPage(*model)->byKey().at(secondFile)->hunks().size(), 1u);

    // The rejection offers a reason; R opens the field, Return keeps the cleaned text.
    ASSERT_TRUE(model->review.lastReject->has_value());
    EXPECT_EQ(view->reasonButton()->text(), QStringLiteral("💬 已丢弃 ") + QString::fromStdString(secondFile.substr(8)) +
                                                QStringLiteral(" · 写一句原因（R）"));
    key("R");
    ASSERT_TRUE(view->writingReason());
    const std::int64_t walkAt = view->cursor();
    key("j");  // the walk keys wait while a reason is written
    EXPECT_EQ(view->cursor(), walkAt);
    view->reasonField()->setText(QStringLiteral("  too\nnoisy "));
    QTest::keyClick(view->reasonField(), Qt::Key_Return);
    const std::string gitDir = AIEventStore::locate(repo.root)->gitDir;
    const auto reasons = TovakShared::lines<DecisionReason>(TovakShared::reasons(gitDir));
    const auto decisions = TovakShared::lines<ReviewDecision>(TovakShared::decisions(gitDir));
    ASSERT_EQ(reasons.size(), 1u);
    ASSERT_FALSE(decisions.empty());
    EXPECT_EQ(reasons[0].path, secondFile.substr(8));
    EXPECT_EQ(reasons[0].reason, "too noisy");
    EXPECT_EQ(reasons[0].key(), decisions.back().key());  // the learning joins the two by this key
    EXPECT_FALSE(model->review.lastReject->has_value());
    EXPECT_FALSE(view->writingReason());
    EXPECT_FALSE(model->project.busy);  // the field's Return did not reach the page as an accept
    key("r");  // nothing rejected: the press goes on
    EXPECT_FALSE(view->writingReason());
    // Ctrl+Z undoes the discard: the work tree is back, and the count with it.
    key("\x1a", Qt::Key_Z, Qt::ControlModifier);
    reload();
    EXPECT_EQ(file(secondFile.substr(8)), before);
    EXPECT_EQ(review::reviewPage(*model)->byKey().at(secondFile)->hunks().size(), 2u);
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 1 / 4 处"));
    // Undo the accept too: nothing staged, nothing seen.
    key("\x1a", Qt::Key_Z, Qt::ControlModifier);
    reload();
    EXPECT_EQ(cached(), "");
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 0 / 4 处"));
    (void)rejected;

    // u marks the current hunk seen and again unseen.
    key("g");
    key("u");
    view->refresh();
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 1 / 4 处"));
    key("u");
    view->refresh();
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 0 / 4 处"));

    // Seeing everything asks once for a commit message; Return then has nothing to accept.
    const size_t asked = h.peers.count("suggestCommitMessage"), beeps = h.peers.count("beep");
    for (int i = 0; i < 4; ++i) {
        key("u");
        key("j");
        view->refresh();
    }
    EXPECT_EQ(view->progressText(), QStringLiteral("全部看过了 · 4 处"));
    EXPECT_EQ(h.peers.count("suggestCommitMessage"), asked + 1);
    EXPECT_FALSE(view->acceptButton()->isVisibleTo(view.get()));
    key("\r", Qt::Key_Return);
    EXPECT_EQ(h.peers.count("beep"), beeps + 1);
    key({}, Qt::Key_Space);
    EXPECT_EQ(h.peers.count("beep"), beeps + 2);

    // Unwritten, the offer goes after 6 seconds; the accept note after 1.4.
    model->review.lastReject = RecentReject{"x", "b.txt", {}};
    view->refresh();
    EXPECT_TRUE(view->reasonButton()->isVisibleTo(view.get()));
    h.clock.advance(std::chrono::milliseconds(5900));
    EXPECT_TRUE(model->review.lastReject->has_value());
    h.clock.advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(model->review.lastReject->has_value());

}

TEST_F(AllChangesViewTest, AJumpIntoFilesNotLaidOutYetLandsWhereTheWholePageHasIt) {
    const auto tag = [](int f) { return "m" + std::to_string(f) + "-"; };
    for (int f = 0; f < 40; ++f) repo.repo.write("many/" + std::to_string(f) + ".txt", lines(tag(f)));
    repo.repo.commitAll("many");
    for (int f = 0; f < 40; ++f) repo.repo.write("many/" + std::to_string(f) + ".txt", edited(lines(tag(f)), tag(f)));
    model->reloadStatus();
    h.settle();
    changes::loadAllChanges(*model);
    // The page shows before the background plans come: the files far below are estimated.
    while (model->review.allChangesLoading) {
        h.settle();
        QApplication::processEvents();
    }
    makeView();
    DiffListView& list = view->list();
    ASSERT_GT(list.listLayout().blocks().size(), 40u);
    ASSERT_TRUE(list.plansPending());
    const std::string far = "working:many/7.txt";
    ASSERT_TRUE(review::reviewPage(*model)->byKey().count(far));
    model->review.reviewFileJump = ReviewFileJump{far, std::nullopt, std::nullopt, "jump-1"};
    view->refresh();
    const auto stop = view->currentStop();
    ASSERT_TRUE(stop && stop->fileKey == far && stop->hunkID) << stopName();
    const std::string anchor = far + "#" + *stop->hunkID;
    const auto top = list.listLayout().anchorTop(anchor);
    ASSERT_TRUE(top);
    const double scroll = list.contentScroll();
    EXPECT_EQ(scroll, std::floor(std::max(0.0, *top - 0.2 * list.viewport()->height())));
    EXPECT_EQ(view->currentPlace(), AllChangesView::Place::visible);

    // Once every plan is there the hunk stands where it stood, and the page did not move.
    for (int turn = 0; turn < 50 && list.plansPending(); ++turn) {
        h.settle();
        QApplication::processEvents();
    }
    EXPECT_FALSE(list.plansPending());
    EXPECT_EQ(list.listLayout().anchorTop(anchor), top);
    EXPECT_EQ(list.contentScroll(), scroll);
    key("j");
    EXPECT_EQ(view->currentStop()->fileKey, far);
    EXPECT_NE(view->currentStop()->hunkID, stop->hunkID);
}

TEST_F(AllChangesViewTest, TheTurnFilterNarrowsThePageAndItsTally) {
    makeView();
    EXPECT_EQ(view->turnMenu()->text(), QStringLiteral("⟲ 看哪一轮：全部改动"));
    model->review.turnFilter = first;
    view->refresh();
    ASSERT_EQ(view->stops().size(), 2u);
    EXPECT_EQ(view->stops()[0].fileKey, "working:b.txt");
    EXPECT_TRUE(view->turnMenu()->text().startsWith(QStringLiteral("⟲ 只看这一轮：")));
    key("G");
    key("\r", Qt::Key_Return);
    reload();
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 1 / 2 处"));
    model->review.turnFilter = second;
    view->refresh();
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 0 / 2 处"));
    for (const AllChangesStop& s : view->stops()) EXPECT_EQ(s.fileKey, "working:c.txt");
    model->review.turnFilter = std::nullopt;
    view->refresh();
    EXPECT_EQ(view->progressText(), QStringLiteral("已看 1 / 4 处"));

    // A later turn edits b.txt again: shown alone, the first turn's header says so.
    const std::string third = recordTurn("b.txt", edited(lines("b"), "b") + "later\n");
    reload();
    view->laterTurnEdited = [&](const std::string& path, const std::string& id) { return turns->laterBatchEdited(path, id); };
    const auto noteOnB = [&] {
        view->refresh();
        view->grab();  // the notes are placed as they are painted
        for (const auto& header : view->fileHeaders()->placed())
            if (header.diff->file().path == "b.txt") return view->fileHeaders()->laterTurnNote(header).has_value();
        return false;
    };
    model->review.turnFilter = first;
    EXPECT_TRUE(noteOnB());
    model->review.turnFilter = third;
    EXPECT_FALSE(noteOnB());
    model->review.turnFilter = std::nullopt;
    EXPECT_FALSE(noteOnB());
}

TEST_F(AllChangesViewTest, TheOnlyThisTurnSwitchComparesTheTurnAboveTheFilesHunks) {
    // The user edits b.txt after the first turn: the page shows both edits, the comparison only
    // the turn's own.
    repo.repo.write("b.txt", edited(lines("b"), "b") + "mine\n");
    reload();
    makeView();
    const std::string bKey = "working:b.txt";
    const auto headerOf = [&](const std::string& key) -> std::optional<ReviewFileHeaders::Placed> {
        view->grab();  // the switches are placed as they are painted
        for (const auto& h : view->fileHeaders()->placed())
            if (h.fileKey == key) return h;
        return std::nullopt;
    };
    const auto switchOf = [&](const std::string& key) -> std::optional<QRectF> {
        auto h = headerOf(key);
        return h ? view->fileHeaders()->turnOnlySwitch(*h) : std::nullopt;
    };
    // No turn shown: no switch.
    EXPECT_FALSE(switchOf(bKey));
    model->review.turnFilter = first;
    view->refresh();
    const auto toggle = switchOf(bKey);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(view->turnOnly().empty());
    QTest::mouseClick(view->list().viewport(), Qt::LeftButton, {}, toggle->center().toPoint());
    EXPECT_EQ(view->turnOnly(), std::set<std::string>{bKey});
    EXPECT_TRUE(view->collapsed().empty());  // the switch is no fold click
    TurnOnlyDiff* compare = view->turnOnlyView(bKey);
    ASSERT_NE(compare, nullptr);
    EXPECT_FALSE(compare->loaded());
    EXPECT_TRUE(compare->waiting()->isVisibleTo(compare));
    h.settle();
    QApplication::processEvents();
    ASSERT_TRUE(compare->loaded());
    ASSERT_TRUE(compare->result()->diff);
    EXPECT_FALSE(compare->result()->note);  // the turn ended with its end state kept
    EXPECT_FALSE(compare->waiting()->isVisibleTo(compare));
    std::string added;
    for (const DiffHunk& hunk : compare->result()->diff->hunks())
        for (const DiffLine& line : hunk.lines)
            if (line.kind == DiffLineKind::addition) added += line.text + "|";
    EXPECT_EQ(added, "b2 changed|b28 changed|");  // not the user's later line
    // It stands in the room the list leaves between the header and the file's hunks.
    view->refresh();
    QApplication::processEvents();
    const auto room = view->list().insetRect(bKey);
    ASSERT_TRUE(room);
    EXPECT_EQ(compare->geometry(), room->toAlignedRect());
    EXPECT_TRUE(compare->isVisible());
    EXPECT_GE(room->top(), headerOf(bKey)->rect.bottom() - 1);
    EXPECT_GE(room->height(), compare->sizeHint().height());
    // The walk still decides on the present hunks only.
    EXPECT_EQ(view->stops()[0].fileKey, bKey);
    shootInThemes("review-page-turn-only-");

    // Folding closes it; unfolding brings it back, the switch still on.
    view->toggleFold(bKey);
    EXPECT_EQ(view->turnOnlyView(bKey), nullptr);
    EXPECT_FALSE(view->list().insetRect(bKey));
    view->toggleFold(bKey);
    ASSERT_NE(view->turnOnlyView(bKey), nullptr);
    // Showing everything closes it and keeps the switch; picking a turn in the menu, even the
    // same one, turns every switch off.
    model->review.turnFilter = std::nullopt;
    view->refresh();
    EXPECT_EQ(view->turnOnlyView(bKey), nullptr);
    EXPECT_EQ(view->turnOnly(), std::set<std::string>{bKey});
    model->review.turnFilter = first;
    view->refresh();
    ASSERT_NE(view->turnOnlyView(bKey), nullptr);
    QMenu* menu = view->turnMenu()->menu();
    ASSERT_NE(menu, nullptr);
    QAction* pick = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QString::fromStdString(review::turnTitle(model->review.aiBatches->front()))) pick = a;
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    view->refresh();
    EXPECT_TRUE(view->turnOnly().empty());
    EXPECT_EQ(view->turnOnlyView(bKey), nullptr);
}

TEST_F(AllChangesViewTest, ATurnsComparisonSaysWhyItHasNoDiffOrComparesWithTheFileNow) {
    const auto load = [&](const std::string& path, const std::string& batch) {
        std::optional<review::TurnDiff> out;
        review::turnDiff(*model, path, batch).then([&](const Outcome<review::TurnDiff>& r) { out = r.get(); });
        h.settle();
        EXPECT_TRUE(out);
        return out.value_or(review::TurnDiff{});
    };
    struct Case {
        std::string path, batch;
        std::optional<std::string> note;
        bool diff;
    };
    for (const Case& c : {Case{"b.txt", first, std::nullopt, true}, Case{"b.txt", "no-such-turn", review::turnGoneNote, false},
                          Case{"c.txt", first, review::shellEditNote, false}}) {
        const review::TurnDiff got = load(c.path, c.batch);
        EXPECT_EQ(got.note, c.note) << c.path << " " << c.batch;
        EXPECT_EQ(got.diff.has_value(), c.diff) << c.path << " " << c.batch;
    }
    // A turn still running compares with the file now, and says so; a file it created has no
    // before side.
    EXPECT_EQ(repo.run("prompt", test::fixture("claude-userpromptsubmit", repo.root)).status, 0);
    EXPECT_EQ(repo.run("pre", test::editOf(repo, "claude-pretooluse-edit", "new.txt")).status, 0);
    repo.repo.write("new.txt", "one\ntwo\n");
    EXPECT_EQ(repo.run("post", test::editOf(repo, "claude-posttooluse-edit", "new.txt")).status, 0);
    QSignalSpy refreshed(&turns->turns(), &AgentTurns::refreshed);
    turns->refreshAgentEvents();
    ASSERT_TRUE(refreshed.count() || refreshed.wait(10000));
    const AIBatch running = model->review.aiBatches->back();
    ASSERT_FALSE(running.stopped);
    const review::TurnDiff now = load("new.txt", running.id);
    EXPECT_EQ(now.note, std::optional<std::string>(review::runningTurnNote));
    ASSERT_TRUE(now.diff);
    size_t added = 0, removed = 0;
    for (const DiffHunk& hunk : now.diff->hunks())
        for (const DiffLine& line : hunk.lines) {
            added += line.kind == DiffLineKind::addition;
            removed += line.kind == DiffLineKind::deletion;
        }
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(removed, 0u);
}

TEST_F(AllChangesViewTest, SearchFindsHitsAcrossFilesAndTheRailFollows) {
    makeView();
    EXPECT_TRUE(view->markers().empty());  // no risky file, no comment: no rail
    EXPECT_FALSE(view->rail()->isVisibleTo(view.get()));
    key("\x06", Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(view->searchOpen());
    view->searchField()->setText(QStringLiteral("changed"));
    EXPECT_EQ(view->list().searchHits().size(), 4u);
    std::set<std::string> files;
    for (const DiffSearchHit& hit : view->list().searchHits()) files.insert(hit.fileKey);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(view->searchStatus(), QStringLiteral("1 / 4"));
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(view->searchStatus(), QStringLiteral("2 / 4"));
    EXPECT_FALSE(model->project.busy);
    view->stepSearch(false);
    view->stepSearch(false);
    EXPECT_EQ(view->searchStatus(), QStringLiteral("4 / 4"));
    const auto ticks = view->markers();
    ASSERT_EQ(ticks.size(), 4u);
    // On the page's slot scale: two files of two hunks are four slots, each hit in its hunk's.
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].id, (ReviewMarker::Destination{ReviewMarker::Match{std::int64_t(i)}}));
        EXPECT_DOUBLE_EQ(ticks[i].position, (double(i) + 0.5) / 4);
        EXPECT_EQ(ticks[i].title, "第 " + std::to_string(i + 1) + " 项 · " + view->list().searchHits()[i].fileKey.substr(8));
    }
    // While searching the walking keys are left alone.
    const std::int64_t at = view->cursor();
    key("j");
    EXPECT_EQ(view->cursor(), at);
    view->selectMarker(ReviewMarker::Match{1});
    EXPECT_EQ(view->searchStatus(), QStringLiteral("2 / 4"));
    EXPECT_EQ(view->list().currentHit(), 1u);
    EXPECT_EQ(view->list().searchHits().size(), 4u);
    view->searchField()->setText(QStringLiteral("nowhere to be found"));
    EXPECT_EQ(view->searchStatus(), QStringLiteral("没有匹配"));
    EXPECT_TRUE(view->markers().empty());
    view->setFocus();
    key({}, Qt::Key_Escape);
    EXPECT_FALSE(view->searchOpen());
    EXPECT_TRUE(view->markers().empty());
}

TEST_F(AllChangesViewTest, TheDonePanelTakesTheListsPlaceOnceNothingIsLeftAndScreenshots) {
    makeView();
    shootInThemes("review-page-");
    key("\x06", Qt::Key_F, Qt::ControlModifier);
    view->searchField()->setText(QStringLiteral("changed"));
    model->review.turnFilter = second;
    view->refresh();
    QApplication::processEvents();
    saveShot(*view, "review-page-search-turn.png");
    view->closeSearch();
    model->review.turnFilter = std::nullopt;

    EXPECT_FALSE(view->showsDonePanel());
    repo.repo.git({"add", "-A"});
    repo.repo.git({"commit", "-q", "-m", "all"});
    reload();
    EXPECT_TRUE(view->showsDonePanel());
    // A clean repository without remotes: the mark and the phrase of the day.
    EXPECT_EQ(view->donePanel()->rowTexts(),
              (QStringList{QStringLiteral("✓"), DoneState::phraseOfDay(QDate::currentDate().toJulianDay())}));
    model->review.undoLabel = std::string("丢弃 c.txt 的一处改动，以及后面很长很长很长很长很长很长很长很长很长很长的说明");
    view->donePanel()->refresh();
    EXPECT_EQ(view->donePanel()->rowTexts().back(),
              QStringLiteral("撤销：丢弃 c.txt 的一处改动，以及后面很长很长很长很长很长很长很长很长很"));
    for (const char* theme : {"lime", "indigo"}) {
        env.setTheme(TovakTheme::unchecked(theme));
        env.setAppearance(std::string(theme) == "indigo" ? TovakAppearance::dark : TovakAppearance::light);
        view->donePanel()->refresh();
        QApplication::processEvents();
        saveShot(*view, std::string("review-page-done-") + theme + ".png");
    }
}

TEST(ReviewFileHeader, ChangeBarCellsRiskWordsAndActionTitles) {
    struct Bar {
        std::int64_t added, removed;
        review::ChangeBarCells cells;
    };
    for (const Bar& b : {Bar{10, 0, {5, 0}}, Bar{0, 7, {0, 5}}, Bar{1, 1, {3, 2}}, Bar{3, 2, {3, 2}}, Bar{1, 99, {1, 4}},
                         Bar{99, 1, {5, 0}}, Bar{9, 1, {5, 0}}, Bar{2, 8, {1, 4}}, Bar{0, 0, {0, 0}}, Bar{1, 0, {5, 0}},
                         Bar{1, 4, {1, 4}}, Bar{1, 9, {1, 4}}})
        EXPECT_EQ(review::changeBarCells(b.added, b.removed), b.cells) << b.added << " " << b.removed;

    EXPECT_FALSE(review::riskBadgeWords({}));
    ReviewRisk risk;
    risk.raise(ReviewRisk::Level::caution, "依赖变动");
    risk.raise(ReviewRisk::Level::high, "密钥 / 环境文件");
    const auto words = review::riskBadgeWords(risk);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text, "依赖变动 · 密钥 / 环境文件");
    EXPECT_EQ(words->accessibleName, "高风险：依赖变动，密钥 / 环境文件");
    EXPECT_EQ(words->tooltip, "排在前面：建议先看这一处");
    ReviewRisk caution;
    caution.raise(ReviewRisk::Level::caution, "构建 / CI 配置");
    EXPECT_EQ(review::riskBadgeWords(caution)->tooltip, "排在前面：值得多看一眼");
    EXPECT_EQ(review::riskBadgeWords(caution)->accessibleName, "留意：构建 / CI 配置");
}

// What the page's impact strip is told by the call map; it answers at once.
class FakeCallImpacts : public ReviewCallImpactSource {
public:
    void updateCallImpacts(const std::vector<FileDiff>& diffs, std::function<void()> done) override {
        std::vector<std::string> paths;
        for (const FileDiff& d : diffs) paths.push_back(d.file().path);
        requests.push_back(paths);
        done();
    }
    std::optional<std::vector<CallImpact>> callImpacts(const FileDiff& diff) const override {
        if (diff.file().path != "b.txt") return std::nullopt;
        std::vector<CallImpact> out;
        for (int i = 0; i < 5; ++i) out.push_back({CodeSymbol{"b.txt", "f" + std::to_string(i), {}, {}, 1, 2}, i, {"main"}, 0});
        return out;
    }
    std::vector<RemovedCallImpact> removedCallImpacts(const FileDiff& diff) const override {
        if (diff.file().path != "b.txt") return {};
        RemovedCallImpact few{CodeSymbol{"b.txt", "old", std::string("Box"), {}, 3, 4}, std::nullopt, {{"x.txt", 1, "run", true}}};
        RemovedCallImpact many{CodeSymbol{"b.txt", "gone", {}, {}, 5, 6}, std::string("here"),
                               {{"x.txt", 2, "run", true}, {"y.txt", 3, "go", false}}};
        return {few, many};
    }
    std::vector<SignatureImpact> signatureImpacts(const FileDiff&) const override { return {}; }
    std::vector<Endpoint> changedEndpoints(const FileDiff&) const override { return {}; }
    std::vector<std::vector<std::string>> requests;
};

TEST_F(AllChangesViewTest, HeadersFoldFilesAndShowRiskCountsAndImpacts) {
    makeView();
    const std::string firstFile = view->stops()[0].fileKey, secondFile = view->stops()[2].fileKey;
    const auto header = [&](const std::string& key) {
        const auto all = view->fileHeaders()->placed();
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& h) { return h.fileKey == key; });
        EXPECT_NE(it, all.end()) << key;
        return it == all.end() ? ReviewFileHeaders::Placed{} : *it;
    };
    const auto top = header(firstFile);
    EXPECT_EQ(top.rect.top(), 0);
    EXPECT_EQ(review::fileStateLabel(*top.diff), "未暂存");
    EXPECT_EQ(changeCounts(*top.diff), (LineCount{2, 2}));

    // "f" folds the current file: one header stop, no hunk rows left in the list.
    const double tall = view->list().listLayout().height();
    key("j");
    key("f");
    EXPECT_EQ(view->stops().size(), 3u);
    EXPECT_EQ(*view->currentStop(), (AllChangesStop{firstFile, std::nullopt}));
    EXPECT_EQ(view->list().foldedFiles(), std::set<std::string>{firstFile});
    const DiffListLayout& layout = view->list().listLayout();
    EXPECT_LT(layout.height(), tall);
    for (size_t b = 0; b < layout.blocks().size(); ++b) {
        const auto& block = layout.blocks()[b];
        if (block.kind == DiffListLayout::Kind::rows && tovak::fileKey(*layout.file(block.file).plan->diff) == firstFile)
            EXPECT_EQ(block.height, 0);
    }
    // A click on the other file's header folds that one and moves the walk to it; a click on
    // the first unfolds it with the cursor on its first hunk.
    const auto second = header(secondFile);
    QTest::mouseClick(view->list().viewport(), Qt::LeftButton, {}, second.rect.center().toPoint() - QPoint(100, 0));
    EXPECT_EQ(view->collapsed(), (std::set<std::string>{firstFile, secondFile}));
    EXPECT_EQ(*view->currentStop(), (AllChangesStop{secondFile, std::nullopt}));
    EXPECT_EQ(view->stops().size(), 2u);
    const auto first = header(firstFile);
    QTest::mouseClick(view->list().viewport(), Qt::LeftButton, {}, first.rect.center().toPoint());
    EXPECT_EQ(view->collapsed(), std::set<std::string>{secondFile});
    EXPECT_EQ(stopName(), firstFile + "#1");
    key("G");
    key("o");
    EXPECT_TRUE(view->collapsed().empty());

    // For assistive technology each painted header is a button named by its path, with one
    // action, "折叠" or "展开", that folds or unfolds its file and leaves the focus alone.
    QAccessibleInterface* layer = QAccessible::queryAccessibleInterface(view->fileHeaders());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->childCount(), int(view->fileHeaders()->placed().size()));
    const auto drawn = view->fileHeaders()->placed();  // in drawing order, the pinned one last
    const int index = int(std::find_if(drawn.begin(), drawn.end(), [&](const auto& h) { return h.fileKey == secondFile; }) - drawn.begin());
    ASSERT_LT(index, int(drawn.size()));
    QAccessibleInterface* button = layer->child(index);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button, layer->child(index));
    EXPECT_EQ(layer->indexOfChild(button), index);
    EXPECT_EQ(button->parent(), layer);
    EXPECT_EQ(button->role(), QAccessible::Button);
    const auto painted = header(secondFile);
    EXPECT_EQ(button->text(QAccessible::Name), QString::fromStdString(painted.diff->file().path));
    EXPECT_EQ(button->rect(), QRect(view->fileHeaders()->mapToGlobal(painted.rect.toAlignedRect().topLeft()),
                                    painted.rect.toAlignedRect().size()));
    EXPECT_EQ(layer->childAt(button->rect().center().x(), button->rect().center().y()), button);
    QAccessibleActionInterface* fold = button->actionInterface();
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->actionNames(), QStringList{QStringLiteral("折叠")});
    EXPECT_TRUE(button->state().expanded);
    view->searchField()->setFocus();
    QWidget* focused = QApplication::focusWidget();
    fold->doAction(QStringLiteral("展开"));  // not offered now: nothing happens
    EXPECT_TRUE(view->collapsed().empty());
    fold->doAction(QStringLiteral("折叠"));
    EXPECT_EQ(view->collapsed(), std::set<std::string>{secondFile});
    EXPECT_EQ(*view->currentStop(), (AllChangesStop{secondFile, std::nullopt}));
    EXPECT_EQ(QApplication::focusWidget(), focused);
    view->refresh();
    EXPECT_EQ(fold->actionNames(), QStringList{QStringLiteral("展开")});
    EXPECT_TRUE(button->state().collapsed);
    fold->doAction(QStringLiteral("展开"));
    EXPECT_TRUE(view->collapsed().empty());
    EXPECT_EQ(QApplication::focusWidget(), focused);

    // The file actions: edit, stage, discard for a working entry; the action button and the
    // secondary button open them over the header, without folding it.
    const auto openedMenu = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
        return static_cast<QMenu*>(nullptr);
    };
    for (const bool secondary : {false, true}) {
        const auto target = header(firstFile);
        const QPoint at = secondary ? target.rect.center().toPoint() : view->fileHeaders()->actionButton(target).center().toPoint();
        QTest::mouseClick(view->list().viewport(), secondary ? Qt::RightButton : Qt::LeftButton, {}, at);
        QMenu* menu = openedMenu();
        ASSERT_TRUE(menu) << secondary;
        EXPECT_EQ(menu->actions().size(), 3);
        EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("编辑（e）"));
        menu->close();
        QApplication::processEvents();
        EXPECT_TRUE(view->collapsed().empty());
    }
    auto actions = view->fileActions(*first.diff);
    QStringList titles;
    for (QAction* a : actions->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("编辑（e）"), QStringLiteral("暂存整个文件"), QStringLiteral("丢弃改动…")}));
    actions->actions()[1]->trigger();
    reload();
    EXPECT_EQ(cached(), firstFile.substr(8) + "\n");
    const FileDiff* staged = review::reviewPage(*model)->byKey().at("staged:" + firstFile.substr(8));
    EXPECT_EQ(review::fileStateLabel(*staged), "已暂存");
    EXPECT_EQ(review::fileActionTitles(*staged), (review::FileActionTitles{"编辑（e）", "整个文件取消暂存", std::nullopt}));

    // The call map's impacts: asked for on the page's diffs, again when they change.
    FakeCallImpacts impacts;
    view->setCallImpacts(&impacts);
    ASSERT_EQ(impacts.requests.size(), 1u);
    EXPECT_EQ(impacts.requests[0].size(), review::reviewPage(*model)->diffs.size());
    const auto& diffs = review::reviewPage(*model)->diffs;
    const auto b = std::find_if(diffs.begin(), diffs.end(), [](const FileDiff& d) { return d.file().path == "b.txt"; });
    ASSERT_NE(b, diffs.end());
    const auto chips = review::impactChips(impacts, *b);
    std::vector<std::string> texts;
    for (const auto& c : chips) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"gone 改名为 here，旧名字还有 2 处在调用（1 处可能）", "删了 Box.old，旧名字还有 1 处在调用",
                                               "f0 没找到调用方", "f1 被 1 处调用", "f2 被 2 处调用", "f3 被 3 处调用", "等 5 个函数"}));
    EXPECT_TRUE(chips[0].warns);
    EXPECT_FALSE(chips[2].warns);
    repo.repo.write("c.txt", edited(lines("c"), "c") + "tail\n");
    reload();
    EXPECT_EQ(impacts.requests.size(), 2u);
    reload();  // the same diffs: not asked again
    EXPECT_EQ(impacts.requests.size(), 2u);
    view->setCallImpacts(nullptr);
}

TEST_F(AllChangesViewTest, LargeFilesStartFoldedOnceAndSearchHitsUnfoldThem) {
    // More than 2000 changed lines: 1100 lines each replaced.
    std::string big, changed;
    for (int i = 0; i < 1100; ++i) {
        big += "big " + std::to_string(i) + "\n";
        changed += "BIG " + std::to_string(i) + "\n";
    }
    repo.repo.write("big.txt", big);
    repo.repo.write("huge.txt", big);
    repo.repo.git({"add", "big.txt", "huge.txt"});
    repo.repo.git({"commit", "-q", "-m", "big"});
    repo.repo.write("big.txt", changed);
    reload();
    makeView();
    EXPECT_EQ(view->collapsed(), std::set<std::string>{"working:big.txt"});
    // Unfolded by the user, it stays open when the changes are read again.
    view->toggleFold("working:big.txt");
    repo.repo.write("b.txt", lines("b") + "end\n");
    reload();
    EXPECT_TRUE(view->collapsed().empty());
    // A file that comes later with that many lines starts folded; a search hit in it opens it,
    // and the current stop stays the same hunk although its index moved.
    repo.repo.write("huge.txt", changed);
    reload();
    ASSERT_EQ(view->collapsed(), std::set<std::string>{"working:huge.txt"});
    key("G");
    while (view->currentStop()->fileKey == "working:huge.txt") key("k");
    const auto before = view->currentStop();
    const std::int64_t at = view->cursor();
    const auto& folded = view->stops();
    const bool hugeBefore = std::find(folded.begin(), folded.end(), AllChangesStop{"working:huge.txt", std::nullopt}) - folded.begin() < at;
    key("\x06", Qt::Key_F, Qt::ControlModifier);
    view->searchField()->setText(QStringLiteral("BIG 1099"));
    ASSERT_EQ(view->list().searchHits().size(), 4u);  // the old and the new line of each file
    for (int i = 0; i < 4 && view->list().searchHits()[*view->list().currentHit()].fileKey != "working:huge.txt"; ++i)
        view->stepSearch(true);
    ASSERT_EQ(view->list().searchHits()[*view->list().currentHit()].fileKey, "working:huge.txt");
    EXPECT_TRUE(view->collapsed().empty());
    EXPECT_EQ(view->currentStop(), before);
    if (hugeBefore) EXPECT_GT(view->cursor(), at);
    else EXPECT_EQ(view->cursor(), at);
}

TEST_F(AllChangesViewTest, KeysStageEditAndCommentTheCurrentStop) {
    auto editor = std::make_shared<test::FakeEditorWorkspace>(repo.root);
    model->settings.editorWorkspace = editor;
    makeView();
    const std::string firstFile = view->stops()[0].fileKey, path = firstFile.substr(8);

    // s stages the current hunk; on the staged entry s takes it back out of the index.
    key("s");
    reload();
    EXPECT_EQ(cached(), path + "\n");
    EXPECT_EQ(repo.repo.git({"diff", "--cached", "--numstat"}).substr(0, 4), "1\t1\t");
    const auto& stops = view->stops();
    const auto staged = std::find_if(stops.begin(), stops.end(), [&](const auto& s) { return s.fileKey == "staged:" + path; });
    ASSERT_NE(staged, stops.end());
    view->toggleFold("staged:" + path);  // a file stop: the whole entry
    ASSERT_EQ(view->currentStop()->fileKey, "staged:" + path);
    ASSERT_FALSE(view->currentStop()->hunkID);
    key("s");
    reload();
    EXPECT_EQ(cached(), "");

    // While another file is being read, s only brings the current stop back.
    key("g");
    const std::string other = view->stops().back().fileKey;
    ASSERT_NE(other, view->currentStop()->fileKey);
    model->review.reviewBrowsingFileKey = other;
    EXPECT_TRUE(view->isCurrentStopAway());
    key("s");
    h.settle();
    EXPECT_EQ(cached(), "");
    EXPECT_FALSE(model->review.reviewBrowsingFileKey->has_value());
    EXPECT_FALSE(view->isCurrentStopAway());

    // e opens the current file in the editor.
    key("e");
    EXPECT_EQ(editor->opened, std::vector<std::string>{view->currentStop()->fileKey.substr(8)});
    EXPECT_EQ(model->changes.content.get(), TovakContent::editor);
    model->changes.content = TovakContent::allChanges;

    // c opens the composer on the current hunk; the comment lands on that hunk and its file.
    const AllChangesStop hunk = *view->currentStop();
    key("c");
    ASSERT_TRUE(view->commentComposer());
    EXPECT_EQ(view->commentTarget(), hunk);
    EXPECT_TRUE(view->commentComposer()->isVisibleTo(view.get()));
    view->commentComposer()->editor()->setPlainText(QStringLiteral("why two?"));
    view->commentComposer()->addButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->commentComposer());
    EXPECT_FALSE(view->commentTarget());
    ASSERT_EQ(model->review.reviewComments->size(), 1u);
    const ReviewComment comment = model->review.reviewComments->front();
    EXPECT_EQ(comment.body, "why two?");
    EXPECT_EQ(comment.path, hunk.fileKey.substr(8));
    // The rail marks it, in the slot of its hunk, titled with its lines.
    view->refresh();
    const auto ticks = view->markers();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].id, (ReviewMarker::Destination{ReviewMarker::File{hunk.fileKey, hunk.hunkID, comment.id}}));
    EXPECT_EQ(ticks[0].token, ThemeToken::modified);
    EXPECT_EQ(ticks[0].title, "评论 · " + comment.path + ":" + std::to_string(comment.firstLine) +
                                  (comment.firstLine == comment.lastLine ? "" : "-" + std::to_string(comment.lastLine)));
    EXPECT_TRUE(view->rail()->isVisibleTo(view.get()));
    // Escape in the composer drops it; c on a file stop does nothing.
    key("c");
    ASSERT_TRUE(view->commentComposer());
    QTest::keyClick(view->commentComposer()->editor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(view->commentComposer());
    key("f");
    key("c");
    EXPECT_FALSE(view->commentComposer());
    EXPECT_EQ(model->review.reviewComments->size(), 1u);
}

TEST_F(AllChangesViewTest, HighRiskFilesGetARedTickAndTheReadingLineFollowsScrolling) {
    repo.repo.write(".env", "TOKEN=1\n");
    reload();
    makeView();
    const auto page = review::reviewPage(*model);
    ASSERT_EQ(page->keys.front(), "working:.env");  // riskier files first
    const auto ticks = view->markers();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].id, (ReviewMarker::Destination{ReviewMarker::File{"working:.env", std::nullopt, std::nullopt}}));
    EXPECT_DOUBLE_EQ(ticks[0].position, 0.5 * page->markerUnit());
    EXPECT_EQ(ticks[0].token, ThemeToken::removed);
    EXPECT_EQ(ticks[0].title, "高风险 · .env");
    // Choosing it jumps to the file: the walk goes there and the file is the one being read.
    key("G");
    view->selectMarker(ticks[0].id);
    view->refresh();
    EXPECT_EQ(view->currentStop()->fileKey, "working:.env");
    EXPECT_EQ(model->review.reviewBrowsingFileKey.get(), std::optional<std::string>("working:.env"));

    // Screenshots: the red tick, the badge, a folded file, a comment and an impact strip.
    {
        FakeCallImpacts impacts;
        view->setCallImpacts(&impacts);
        key("g");
        key("j");
        key("c");
        ASSERT_TRUE(view->commentComposer());
        view->commentComposer()->editor()->setPlainText(QStringLiteral("为什么改这里？"));
        view->commentComposer()->addButton()->click();
        const auto& keys = review::reviewPage(*model)->keys;
        view->toggleFold(keys.back());
        view->refresh();
        EXPECT_EQ(view->markers().size(), 2u);
        shootInThemes("review-page-headers-");
        view->toggleFold(keys.back());
        view->setCallImpacts(nullptr);
        env.setTheme(TovakTheme::unchecked("lime"));
        env.setAppearance(TovakAppearance::light);
    }

    // Scrolling by hand: the file whose header reaches the reading line is the one being read;
    // the current stop is then away, and the chip offers the way back.
    view->resize(1100, 420);
    QApplication::processEvents();
    key("g");
    EXPECT_FALSE(model->review.reviewBrowsingFileKey->has_value());
    const DiffListLayout& layout = view->list().listLayout();
    const std::string last = page->keys.back();
    ASSERT_TRUE(layout.anchorTop(last));
    view->list().verticalScrollBar()->setValue(static_cast<int>(*layout.anchorTop(last)));
    EXPECT_EQ(view->fileHeaders()->keyOnReadingLine(), std::optional<std::string>(last));
    EXPECT_EQ(model->review.reviewBrowsingFileKey.get(), std::optional<std::string>(last));
    EXPECT_TRUE(view->isCurrentStopAway());
    view->refresh();
    EXPECT_TRUE(view->awayChip()->isVisibleTo(view.get()));
    // The pinned header of the file being read stands at the top.
    const auto placed = view->fileHeaders()->placed();
    EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [&](const auto& p) { return p.fileKey == last && p.rect.top() == 0; }));
    // Return first brings the current stop back instead of accepting it.
    key("\r", Qt::Key_Return);
    EXPECT_FALSE(model->project.busy);
    EXPECT_EQ(cached(), "");
    EXPECT_FALSE(view->isCurrentStopAway());
    // Scrolling within the same file writes nothing; scrolling back up takes the first file.
    view->list().verticalScrollBar()->setValue(static_cast<int>(*layout.anchorTop(last)));
    EXPECT_EQ(model->review.reviewBrowsingFileKey.get(), std::optional<std::string>(last));
    view->list().verticalScrollBar()->setValue(static_cast<int>(*layout.anchorTop(last)) + 10);
    EXPECT_EQ(model->review.reviewBrowsingFileKey.get(), std::optional<std::string>(last));
    view->list().verticalScrollBar()->setValue(0);
    EXPECT_EQ(model->review.reviewBrowsingFileKey.get(), std::optional<std::string>(page->keys.front()));
    // The page goes away: no file is being read.
    view->hide();
    EXPECT_FALSE(model->review.reviewBrowsingFileKey->has_value());
}

TEST_F(AllChangesViewTest, TheOverlayFadesWithASpringOrUnderReduceMotionAShortFade) {
    makeView();
    MotionAnimation* fade = view->presenceAnimation(view->acceptToast());
    ASSERT_TRUE(fade);
    model->review.lastAccept = RecentAccept{"a1", "b.txt", {}};
    view->refresh();
    EXPECT_TRUE(view->acceptToast()->isVisibleTo(view.get()));
    EXPECT_EQ(fade->lastSpec().durationMs, Motion::spring(0.2, 1).durationMs);
    EXPECT_GT(fade->lastSpec().durationMs, 0);
    fade->setCurrentTime(fade->duration());
    EXPECT_DOUBLE_EQ(fade->value().toDouble(), 1.0);
    model->review.lastAccept = std::nullopt;
    view->refresh();
    EXPECT_TRUE(view->acceptToast()->isVisibleTo(view.get()));  // fading out
    h.clock.advance(std::chrono::milliseconds(fade->lastSpec().durationMs - 1));
    EXPECT_TRUE(view->acceptToast()->isVisibleTo(view.get()));
    h.clock.advance(std::chrono::milliseconds(1));  // the fade out has run: the toast goes
    EXPECT_FALSE(view->acceptToast()->isVisibleTo(view.get()));
    env.setReduceMotion(true);
    model->review.lastAccept = RecentAccept{"a2", "b.txt", {}};
    view->refresh();
    EXPECT_EQ(fade->lastSpec().durationMs, Motion::reducedFade().durationMs);
    env.setReduceMotion(false);
}

TEST_F(AllChangesViewTest, TheCommitCheckAsksOnceForItsSnapshotAndTheNoteNamesWhatIsLeftOut) {
    CommitCheckView check(*model);
    ThemeScope::bind(&check, env);
    EXPECT_TRUE(check.rowTexts().isEmpty());
    model->commit.commitCheckWaiting = true;
    check.refresh();
    EXPECT_EQ(check.rowTexts(), QStringList{QStringLiteral("⌛ 提交前检查：正在看暂存的内容…")});
    model->commit.commitCheckWaiting = false;
    CommitCheck found;
    found.fingerprint = model->project.snapshot.get()->fingerprint;
    for (int i = 1; i <= 6; ++i) found.findings.push_back({"调试残留", "f" + std::to_string(i) + ".js", "console.log", i == 1});
    model->commit.commitCheck = found;
    check.refresh();
    QStringList rows = check.rowTexts();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.front(), QStringLiteral("⛔ 提交前检查：需要确认"));
    EXPECT_EQ(rows[1], QStringLiteral("调试残留 · f1.js console.log"));
    EXPECT_EQ(rows[6], QStringLiteral("还有 1 项…"));
    ASSERT_TRUE(check.confirmButton());
    check.confirmButton()->click();
    check.refresh();
    EXPECT_EQ(check.rowTexts().front(), QStringLiteral("⛔ 提交前检查：已确认"));
    EXPECT_EQ(check.rowTexts().back(), QStringLiteral("提交时不再拦这几项；暂存的内容再变会重新检查。"));

    EXPECT_EQ(CommitExclusionNote::names({"a/x.txt"}), QStringLiteral("x.txt"));
    EXPECT_EQ(CommitExclusionNote::names({"a/x.txt", "y.txt", "z.txt"}), QStringLiteral("x.txt、y.txt 等"));
    CommitExclusionNote note(*model);
    EXPECT_TRUE(note.lines().isEmpty());  // nothing staged
    repo.repo.git({"add", "b.txt"});
    repo.repo.write("b.txt", edited(lines("b"), "b") + "more\n");
    repo.repo.write("d.txt", "new\n");
    reload();
    note.refresh();
    EXPECT_EQ(note.lines(), (QStringList{QStringLiteral("本次不包含：工作区 2 个文件（c.txt、d.txt）"),
                                         QStringLiteral("1 个文件只提交已暂存的部分，其余留在工作区（b.txt）")}));
}

} // namespace
} // namespace tovak
