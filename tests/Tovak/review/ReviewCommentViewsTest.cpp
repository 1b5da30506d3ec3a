// The comment composer and rows on the offscreen platform: the add button follows the text, the
// keys, the focus on show, the row states; screenshots in build/screenshots/review-comment-*.png.
#include "Tovak/review/views/ReviewCommentViews.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

namespace tovak {
namespace {

// The ASSERT lines return from this helper alone: a failed screenshot marks the test as failed,
// but the calling test carries on after the call.
void saveShot(QWidget& w, const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(TOVAK_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string())));
}

TEST(ReviewCommentComposerView, AddFollowsTheTextAndTheKeysDoWhatTheySay) {
    std::vector<QString> added;
    int cancelled = 0;
    ReviewCommentComposer composer(QStringLiteral("a.txt 第 7-9 行"), [&](const QString& t) { added.push_back(t); },
                                   [&] { ++cancelled; });
    // The composer has to be shown and the pending events run before the focus check, since the
    // editor takes the focus on show.
    composer.show();
    QApplication::processEvents();
    EXPECT_TRUE(composer.editor()->hasFocus() || QApplication::focusWidget() == composer.editor());
    EXPECT_FALSE(composer.addButton()->isEnabled());
    // Two spaces and a plain Return leave only whitespace in the editor. That keeps the button
    // disabled, and Ctrl+Return, which would otherwise add, must not get past the same rule.
    QTest::keyClicks(composer.editor(), "  ");
    QTest::keyClick(composer.editor(), Qt::Key_Return);
    EXPECT_FALSE(composer.addButton()->isEnabled());
    QTest::keyClick(composer.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(added.empty());
    QTest::keyClicks(composer.editor(), "x ");
    EXPECT_TRUE(composer.addButton()->isEnabled());
    saveShot(composer, "review-comment-composer.png");
    QTest::keyClick(composer.editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(added.size(), 1u);
    // Blank text is refused, but accepted text is not trimmed: two spaces, the newline from the
    // plain Return, then "x" and its trailing space.
    EXPECT_EQ(added[0], QStringLiteral("  \nx "));  // as typed
    // Escape runs the cancel callback once and must not add the text still in the editor.
    QTest::keyClick(composer.editor(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(added.size(), 1u);
}

TEST(ReviewCommentRowView, StatesShowTheirBadgesAndButton) {
    struct Case {
        bool outdated;
        std::optional<std::string> addressed;
        QStringList badges;
        QString help;
    };
    // The four cases are every mix of outdated and addressed. With both set, the addressed badge
    // comes before the outdated one, and the button's help depends on addressed alone.
    const std::vector<Case> cases = {
        {false, std::nullopt, {}, QStringLiteral("删除这条评论")},
        {true, std::nullopt, {QStringLiteral("已过时")}, QStringLiteral("删除这条评论")},
        {false, std::string("已改成小写"), {QStringLiteral("AI 说已处理")}, QStringLiteral("确认已处理并移除")},
        {true, std::string("已改"), {QStringLiteral("AI 说已处理"), QStringLiteral("已过时")}, QStringLiteral("确认已处理并移除")},
    };
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    int deleted = 0;
    for (const Case& c : cases) {
        ReviewComment comment;
        comment.firstLine = 7;
        // A range of 7 to 9 gives the header "第 7-9 行"; equal first and last lines collapse to "第
        // 7 行".
        comment.lastLine = c.outdated ? 9 : 7;
        comment.body = "这里为什么要改成大写？说明一下原因，顺便检查调用方是否依赖原来的写法。";
        comment.outdated = c.outdated;
        comment.addressed = c.addressed;
        // The sheet is the row's parent, so Qt deletes the rows with it and nothing here frees
        // them.
        auto* row = new ReviewCommentRow(comment, [&] { ++deleted; }, &sheet);
        layout->addWidget(row);
        EXPECT_EQ(row->badges(), c.badges);
        EXPECT_EQ(row->button()->toolTip(), c.help);
        EXPECT_EQ(row->header()->text(), c.outdated ? QStringLiteral("第 7-9 行") : QStringLiteral("第 7 行"));
        // A row without an addressed text has a null reply label, so the label is read only inside
        // the check below.
        EXPECT_EQ(row->reply() != nullptr, c.addressed.has_value());
        if (c.addressed) {
            EXPECT_EQ(row->reply()->text(), QStringLiteral("AI：") + QString::fromStdString(*c.addressed));
        }
        // The click runs the callback before it returns. The callback here only counts, so the row
        // stays in the sheet for the screenshot, and four rows give 4.
        row->button()->click();
    }
    EXPECT_EQ(deleted, 4);
    // The height is taken once all the rows are in the layout, so that the screenshot holds every
    // one of them.
    sheet.resize(420, sheet.sizeHint().height());
    sheet.show();
    QApplication::processEvents();
    saveShot(sheet, "review-comment-rows.png");
}

} // namespace
} // namespace tovak
