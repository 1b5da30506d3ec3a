// The change list's moving rows and its counts, offscreen over real repositories: the layout
// switch (and a folder of a small group) moving the painted rows from their old places to their
// new ones with the spring, read at its start, middle and end by setting the animation's time by
// hand; the 80-file bound over both groups; reduce motion jumping; and counts set in tabular
// digits so the header's text after a count stays where it was. Screenshot:
// build/screenshots/changes-pane-moving-*.png.
#include "Tovak/changes/views/ChangeListView.h"
#include "Tovak/changes/views/ChangesCard.h"
#include "Tovak/theme/Motion.h"
#include "Tovak/theme/ThemeFonts.h"
#include "Tovak/theme/views/MotionAnimation.h"
#include "Tovak/theme/views/MotionContent.h"
#include "Tovak/theme/views/TabularDigits.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/window/views/PaneControls.h"
#include "tests/Tovak/changes/CardFixture.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

namespace tovak::test {
namespace {

void flush() { QApplication::processEvents(); }

bool sameSpec(const MotionSpec& a, const MotionSpec& b) {
    return a.durationMs == b.durationMs && a.curve.valueForProgress(0.3) == b.curve.valueForProgress(0.3);
}

// A card on screen whose animations run, under an environment that says whether to reduce motion.
struct MovingCard {
    explicit MovingCard(TovakModel& model, bool reduceMotion = false) : card(model) {
        env.setReduceMotion(reduceMotion);
        ThemeScope::bind(&card, env);
        card.resize(340, 900);
        card.show();
        flush();
        MotionAnimation::setInstant(false);
        // Held where it starts: the test moves it by setting its time and never races the clock.
        MotionAnimation& a = card.list()->layoutMotion();
        QObject::connect(&a, &QAbstractAnimation::stateChanged, &card, [&a](QAbstractAnimation::State now, QAbstractAnimation::State) {
            if (now == QAbstractAnimation::Running) a.pause();
        });
    }
    ChangeListView& list() { return *card.list(); }
    ThemeEnvironment env;
    ChangesCard card;
};

using Painted = ChangeListView::PaintedItem;

// Started and not yet at its end (running, or held by the card below).
bool moving(const MotionAnimation& a) { return a.state() != QAbstractAnimation::Stopped; }

std::map<std::string, Painted> paintedNow(const ChangeListView& list, const std::vector<std::string>& ids) {
    std::map<std::string, Painted> out;
    for (const auto& id : ids)
        if (auto p = list.painted(id)) out[id] = *p;
    return out;
}

void addUntracked(CardFixture& f, int n, int from = 0) {
    for (int i = from; i < from + n; ++i) f.repo.write("more/f" + std::to_string(i) + ".txt", "x\n");
    f.reload();
    flush();
}

TEST(ChangeListMotion, TheLayoutSwitchMovesThePaintedRowsWithTheSpring) {
    CardFixture f;
    MovingCard m(*f.model);
    ChangeListView& list = m.list();
    // Rows that are in both layouts, and the folder rows only the folder layout has.
    const std::vector<std::string> staying{"header:working", "working:a.txt", "working:src/app/util.cpp", "working:notes/todo.txt",
                                           "staged:src/app/main.cpp"};
    const std::vector<std::string> folders{"working:folder:src", "working:folder:notes", "staged:folder:src"};
    const auto flat = paintedNow(list, staying);
    ASSERT_EQ(flat.size(), staying.size());
    for (const auto& id : folders) EXPECT_FALSE(list.painted(id)) << id;

    m.card.layoutSwitch()->click();
    MotionAnimation& a = list.layoutMotion();
    ASSERT_TRUE(moving(a));
    EXPECT_TRUE(sameSpec(a.lastSpec(), Motion::spring(0.2, 1.0)));
    EXPECT_EQ(a.lastSpec().durationMs, 300) << "a critically damped spring of 0.2 s settles at 1.5 × its response";
    // Hit tests take the new layout at once; only the painting follows the spring.
    auto tags = std::vector<std::string>{};
    for (const auto& item : list.items()) tags.push_back(item.identity());
    for (const auto& id : folders) EXPECT_NE(std::find(tags.begin(), tags.end(), id), tags.end()) << id;

    a.setCurrentTime(0);
    for (const auto& id : staying) {
        const auto p = list.painted(id);
        ASSERT_TRUE(p) << id;
        EXPECT_EQ(p->rect, flat.at(id).rect) << id << " starts where it was";
        EXPECT_EQ(p->indent, flat.at(id).indent) << id;
        EXPECT_EQ(p->opacity, 1.0) << id;
    }
    for (const auto& id : folders) EXPECT_EQ(list.painted(id)->opacity, 0.0) << id << " comes in transparent";

    // Where each row ends: its row in the new layout.
    std::map<std::string, QRectF> target;
    for (const auto& id : staying) target[id] = QRectF(list.itemRect(size_t(std::find(tags.begin(), tags.end(), id) - tags.begin())));
    a.setCurrentTime(a.duration() / 2);
    for (const auto& id : staying) {
        const Painted mid = *list.painted(id);
        const double from = flat.at(id).rect.top(), to = target.at(id).top();
        if (from == to) {
            EXPECT_EQ(mid.rect.top(), to) << id;
            continue;
        }
        EXPECT_GT(mid.rect.top(), std::min(from, to)) << id;
        EXPECT_LT(mid.rect.top(), std::max(from, to)) << id;
    }
    const double folderMid = list.painted("working:folder:src")->opacity;
    EXPECT_GT(folderMid, 0.0);
    EXPECT_LT(folderMid, 1.0);
    // The moving list paints every row on screen, those coming in too.
    QImage midway(list.viewport()->size(), QImage::Format_ARGB32);
    list.viewport()->render(&midway);
    EXPECT_GT(list.paintedRows(), staying.size());
    // The picture early in the spring, where the rows are visibly on their way.
    a.setCurrentTime(a.duration() / 8);
    QDir().mkpath(TOVAK_SCREENSHOT_DIR);
    ASSERT_TRUE(m.card.grab().save(QString(TOVAK_SCREENSHOT_DIR) + "/changes-pane-moving-light.png"));

    a.setCurrentTime(a.duration());
    EXPECT_EQ(a.state(), QAbstractAnimation::Stopped);
    const auto grouped = paintedNow(list, staying);
    for (const auto& id : folders) EXPECT_EQ(list.painted(id)->opacity, 1.0) << id;
    // Under a folder a row moves down and in.
    EXPECT_GT(grouped.at("working:src/app/util.cpp").rect.top(), flat.at("working:src/app/util.cpp").rect.top());
    EXPECT_GT(grouped.at("working:src/app/util.cpp").indent, flat.at("working:src/app/util.cpp").indent);
    for (const auto& id : staying) EXPECT_EQ(grouped.at(id).rect, target.at(id)) << id << " ends in its row";

    // Back to the flat list: the folder rows fade out where they stood, then are gone.
    const auto folderRows = paintedNow(list, folders);
    m.card.layoutSwitch()->click();
    ASSERT_TRUE(moving(a));
    a.setCurrentTime(0);
    for (const auto& id : folders) {
        const auto p = list.painted(id);
        ASSERT_TRUE(p) << id;
        EXPECT_TRUE(p->leaving);
        EXPECT_EQ(p->rect, folderRows.at(id).rect);
        EXPECT_EQ(p->opacity, 1.0);
    }
    EXPECT_EQ(list.painted("working:src/app/util.cpp")->rect, grouped.at("working:src/app/util.cpp").rect);
    a.setCurrentTime(a.duration() / 2);
    EXPECT_LT(list.painted("working:folder:src")->opacity, 1.0);
    a.setCurrentTime(a.duration());
    for (const auto& id : folders) EXPECT_FALSE(list.painted(id)) << id;
    for (const auto& id : staying) EXPECT_EQ(list.painted(id)->rect, flat.at(id).rect) << id;

    // A folder of a few files closes with the same spring; its files fade out in place.
    m.card.layoutSwitch()->click();
    a.setCurrentTime(a.duration());
    const Painted util = *list.painted("working:src/app/util.cpp");
    list.toggleFolder(ChangeArea::working, "src");
    ASSERT_TRUE(moving(a));
    a.setCurrentTime(0);
    EXPECT_TRUE(list.painted("working:src/app/util.cpp")->leaving);
    EXPECT_EQ(list.painted("working:src/app/util.cpp")->rect, util.rect);
    a.setCurrentTime(a.duration());
    EXPECT_FALSE(list.painted("working:src/app/util.cpp"));

    // The folder's own row fades its count in and its symbol over while it closes, and back
    // while it opens; other folders keep theirs.
    auto folderRow = [&](const std::string& identity) {
        for (const auto& item : list.items())
            if (item.identity() == identity) return item;
        ADD_FAILURE() << identity;
        return ChangeListView::Item{};
    };
    list.toggleFolder(ChangeArea::working, "src");  // open again
    a.setCurrentTime(a.duration());
    list.toggleFolder(ChangeArea::working, "src");
    ASSERT_TRUE(moving(a));
    struct Case {
        double at;
        double count, openSymbol;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{0.5, 0.5, 0.5}, Case{1, 1, 0}}) {
        a.setCurrentTime(int(a.duration() * c.at));
        const auto state = list.folderState(folderRow("working:folder:src"));
        const double t = list.layoutMotion().value().toDouble();
        EXPECT_NEAR(state.count, c.at == 0.5 ? t : c.count, 1e-9) << c.at;
        EXPECT_NEAR(state.openSymbol, c.at == 0.5 ? 1 - t : c.openSymbol, 1e-9) << c.at;
    }
    list.toggleFolder(ChangeArea::working, "src");
    a.setCurrentTime(a.duration() / 2);
    const double t = list.layoutMotion().value().toDouble();
    ASSERT_GT(t, 0.0);
    ASSERT_LT(t, 1.0);
    EXPECT_NEAR(list.folderState(folderRow("working:folder:src")).count, 1 - t, 1e-9);
    EXPECT_NEAR(list.folderState(folderRow("working:folder:src")).openSymbol, t, 1e-9);
    a.setCurrentTime(a.duration());
    EXPECT_EQ(list.folderState(folderRow("working:folder:src")).count, 0.0);
    EXPECT_EQ(list.folderState(folderRow("working:folder:src")).openSymbol, 1.0);
}

TEST(ChangeListMotion, EightyFilesInBothGroupsTogetherAnimateEightyOneDoNot) {
    CardFixture f;  // 2 staged, 4 working
    addUntracked(f, 74);
    MovingCard m(*f.model);
    ChangeListView& list = m.list();
    ASSERT_EQ(list.groupCount(ChangeArea::staged) + list.groupCount(ChangeArea::working), 80u);
    m.card.layoutSwitch()->click();
    EXPECT_TRUE(moving(list.layoutMotion())) << "80 files move";
    list.layoutMotion().setCurrentTime(list.layoutMotion().duration());
    m.card.layoutSwitch()->click();
    list.layoutMotion().setCurrentTime(list.layoutMotion().duration());

    f.repo.write("more/one-more.txt", "x\n");
    f.reload();
    flush();
    ASSERT_EQ(list.groupCount(ChangeArea::staged) + list.groupCount(ChangeArea::working), 81u);
    const auto before = list.painted("working:a.txt");
    m.card.layoutSwitch()->click();
    EXPECT_TRUE(m.card.groupByFolder());
    EXPECT_FALSE(moving(list.layoutMotion())) << "81 files switch at once";
    ASSERT_TRUE(before);
    size_t index = 0;
    while (list.items()[index].identity() != "working:a.txt") ++index;
    EXPECT_EQ(list.painted("working:a.txt")->rect, QRectF(list.itemRect(index)));
    EXPECT_FALSE(list.painted("header:working")->leaving);

    // The filter decides what counts: narrowed to a few files, the switch moves again.
    m.card.filter()->setText("src");
    flush();
    m.card.layoutSwitch()->click();
    EXPECT_TRUE(moving(list.layoutMotion()));
}

TEST(ChangeListMotion, ReduceMotionJumpsAndAFilterEndsTheMotion) {
    CardFixture f;
    {
        MovingCard m(*f.model, true);
        m.card.layoutSwitch()->click();
        MotionAnimation& a = m.list().layoutMotion();
        EXPECT_FALSE(moving(a));
        EXPECT_EQ(a.lastSpec().durationMs, 0) << "no fade stands in";
        EXPECT_EQ(m.list().painted("working:folder:src")->opacity, 1.0);
        m.list().toggleFolder(ChangeArea::working, "src");
        EXPECT_FALSE(moving(a));
        EXPECT_FALSE(m.list().painted("working:src/app/util.cpp"));
        }
    MovingCard m(*f.model);
    ChangeListView& list = m.list();
    MotionAnimation& a = list.layoutMotion();
    m.card.layoutSwitch()->click();
    ASSERT_TRUE(moving(a));
    a.setCurrentTime(0);
    // The same rows again (the card refreshes after every change it hears of): the motion holds.
    f.model->project.busy = true;
    flush();
    f.model->project.busy = false;
    flush();
    EXPECT_EQ(list.painted("working:folder:notes")->opacity, 0.0);
    // A filter changes the rows: they stand in their places at once.
    m.card.filter()->setText("notes");
    flush();
    EXPECT_EQ(a.state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(list.painted("working:folder:notes")->opacity, 1.0);
    EXPECT_FALSE(list.painted("working:folder:notes")->leaving);
    EXPECT_FALSE(list.painted("working:a.txt"));
}

TEST(ChangeListMotion, ANewSnapshotOfASmallListMovesItsRowsALargeOneDoesNot) {
    CardFixture f;
    MovingCard m(*f.model);
    ChangeListView& list = m.list();
    MotionAnimation& a = list.layoutMotion();
    const Painted header = *list.painted("header:working");
    const Painted todo = *list.painted("working:notes/todo.txt");
    f.ops.stageFiles(f.files({"a.txt"}));
    pump(f);
    ASSERT_EQ(f.status("a.txt"), "M.");
    ASSERT_TRUE(moving(a)) << "staging moved a row from one group to the other";
    EXPECT_TRUE(sameSpec(a.lastSpec(), Motion::spring(0.2, 1.0)));
    a.setCurrentTime(0);
    EXPECT_TRUE(list.painted("working:a.txt")->leaving) << "the working row fades out where it was";
    EXPECT_EQ(list.painted("staged:a.txt")->opacity, 0.0) << "the staged one fades in";
    EXPECT_EQ(list.painted("header:working")->rect, header.rect);
    a.setCurrentTime(a.duration());
    EXPECT_EQ(list.painted("header:working")->rect, header.rect.translated(0, ChangeListView::rowHeight))
        << "one row more above it";
    EXPECT_EQ(list.painted("working:notes/todo.txt")->rect, todo.rect) << "one row more above, one fewer in its group";
    EXPECT_FALSE(list.painted("working:a.txt"));

    // A list of 80 files still moves; one of 81 does not.
    addUntracked(f, 74);
    ASSERT_EQ(list.groupCount(ChangeArea::staged) + list.groupCount(ChangeArea::working), 80u);
    EXPECT_TRUE(moving(a)) << "80 files still move";
    a.setCurrentTime(a.duration());
    f.repo.write("more/one-more.txt", "x\n");
    f.reload();
    flush();
    EXPECT_FALSE(moving(a)) << "81 do not";
    f.repo.write("more/two-more.txt", "x\n");
    f.reload();
    flush();
    EXPECT_FALSE(moving(a));
}

TEST(TabularDigits, EveryDigitTakesTheWidestDigitsCell) {
    // The app's sans faces already give every digit one width; the serif CJK face (installed with
    // them) does not, as many desktop faces do not.
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPointSizeF(ThemeFonts::qtPointSize(11));
    const QFontMetricsF fm(font);
    double narrowest = 1e9, widest = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d) {
        narrowest = std::min(narrowest, fm.horizontalAdvance(QChar(d)));
        widest = std::max(widest, fm.horizontalAdvance(QChar(d)));
    }
    ASSERT_LT(narrowest, widest) << "a face whose own digits differ in width";
    EXPECT_NE(fm.horizontalAdvance("111"), fm.horizontalAdvance("888"));
    EXPECT_EQ(TabularDigits::cellWidth(font), widest);

    EXPECT_EQ(TabularDigits::width("111", font), TabularDigits::width("888", font));
    EXPECT_EQ(TabularDigits::width("10", font), TabularDigits::width("11", font));
    EXPECT_EQ(TabularDigits::width("12,345", font), 5 * widest + fm.horizontalAdvance(QChar(u',')));
    EXPECT_EQ(TabularDigits::width("", font), 0.0);

    // Drawn, "1" sits in the middle of its cell: "11" and "81" end their last digit alike.
    const auto inkColumns = [&](const QString& text) {
        QImage image(80, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        TabularDigits::draw(p, QRectF(0, 0, 80, 24), text, font, Qt::black);
        p.end();
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    const auto one = inkColumns("11"), eight = inkColumns("81");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(eight.empty());
    EXPECT_EQ(one.back(), eight.back());
    EXPECT_GE(one.front(), int(std::floor((widest - fm.horizontalAdvance(QChar(u'1'))) / 2)) - 1)
        << "a narrow digit is centred in its cell, not pushed to its leading edge";
}

TEST(TabularDigits, TheHeadersTextAfterACountStaysWhenTheCountChanges) {
    ChangesFixture f;
    for (int i = 0; i < 11; ++i) f.repo.write("s" + std::to_string(i) + ".txt", "x\n");
    f.git({"add", "."});
    f.reload();
    ChangeListView list(*f.model, f.ops);
    list.resize(360, 300);
    list.show();
    flush();
    ASSERT_EQ(list.items()[0].count, 11u);
    const ChangeListView::HeaderLinks at11 = list.headerLinks(0);
    const auto grabDetail = [&](const ChangeListView::HeaderLinks& links) {
        list.countContent(ChangeArea::staged).animation().jumpTo(1.0);
        QImage image(list.viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        list.viewport()->render(&image);
        return image.copy(QRectF(links.detail.left(), links.detail.top(), list.viewport()->width() - links.detail.left(), links.detail.height())
                              .toAlignedRect());
    };
    const QImage before = grabDetail(at11);

    f.git({"rm", "--cached", "--quiet", "s3.txt"});
    f.reload();
    list.refresh();
    flush();
    ASSERT_EQ(list.items()[0].count, 10u);
    const ChangeListView::HeaderLinks at10 = list.headerLinks(0);
    EXPECT_EQ(at10.count.width(), at11.count.width());
    EXPECT_EQ(at10.detail, at11.detail) << "\"将会提交\" stays where it was";
    EXPECT_EQ(grabDetail(at10), before) << "and is painted there";
    EXPECT_EQ(list.countContent(ChangeArea::staged).content().toString(), "10");
    EXPECT_EQ(list.countContent(ChangeArea::staged).previous().toString(), "11") << "the count rolls from the old one";
}

} // namespace
} // namespace tovak::test
