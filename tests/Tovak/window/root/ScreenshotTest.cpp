// The screenshot scenario of the root view: the toolbar over an editor card showing the diffs
// of a real repository (and a terminal card below it), with comments waiting, in a light and a
// dark theme; and the view with a sheet and a prompt open. Written for a person to look at, under
// build/screenshots/window-root-*.png.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/window/MarkdownDiffPage.h"
#include "Tovak/window/views/DiffPane.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/TerminalCard.h"
#include "Tovak/window/views/TovakView.h"

#include <QDir>
#include <QLabel>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TestRepo;
using test::WindowFixture;

// Puts model state over real repositories, builds a TovakView or a DiffPane on it, binds a theme
// and saves what the widget draws as PNG files. The order matters: the model is filled, the widget
// is bound and shown, settle() lets it catch up, and then it is grabbed. FakeSession gives the
// terminal card a named session without a directory or a process of its own. The checks are light:
// the images must save, the main shot must hold enough colours, and the diff page must start on
// its done panel.
struct FakeSession : TerminalSessionBase {
    explicit FakeSession(std::string n) {
        // Copies n first, because the next line moves from it.
        id = n;
        name = std::move(n);
    }
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};

// The folder the shots go to, made on first use, with the app's style installed.
QString screenshotFolder() {
    TovakStyle::install();
    const QString dir = QStringLiteral(TOVAK_SCREENSHOT_DIR);
    // mkpath creates missing parent folders too and succeeds when the folder is already there.
    QDir().mkpath(dir);
    return dir;
}

TEST(RootViewScreenshots, ToolbarAndEditorCardInTwoThemes) {
    const QString dir = screenshotFolder();

    TestRepo origin;
    origin.write("src/colour.ts", "export const primary = rgb(12, 40, 200);\nexport const border = \"solid 1px\";\n");
    origin.commitAll("colours");
    TestRepo repo;
    repo.git({"remote", "add", "origin", origin.path()});
    repo.git({"fetch", "-q", "origin"});
    // Starts main from the fetched commit, so that both repositories share history and the
    // upstream set next has something to compare with.
    repo.git({"checkout", "-q", "-B", "main", "origin/main"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
    repo.write("README.md", "# Demo\n");
    // This commit puts main one ahead of origin/main.
    repo.commitAll("readme");
    // Both committed lines change and a third is added, so the diff has removals as well as
    // additions. The file written next is new and untracked.
    repo.write("src/colour.ts", "export const primary = hsl(220, 80, 50);\nexport const border = \"dashed 2px\";\n"
                                "export const alpha = 0.5;\n");
    repo.write("src/mix.ts", "export function mix(a, b, t) {\n  return a + (b - a) * t;\n}\n");

    for (const auto& [themeID, dark] : {std::pair<const char*, bool>{"indigo", false}, {"zinc", true}}) {
        // A fresh fixture for each theme, so the sheet and prompt opened at the end of one pass do
        // not show up in the next.
        WindowFixture f;
        f.harness.peers.editors = false;
        f.open(repo.path());
        f.model->review.inReviewCount = 0;
        // Refers into the model's snapshot, so it must not be used after a status refresh replaces
        // that value.
        const auto& files = f.model->project.snapshot->value().files;
        ASSERT_FALSE(files.empty());
        // Just the diff of src/colour.ts is shown, although src/mix.ts is among the changed files
        // too.
        FileDiffList diffs;
        for (const auto& c : files)
            if (c.path == "src/colour.ts") diffs.push_back(f.model->project.repository->diff(c, ChangeArea::working));
        f.model->changes.fileDiffs = diffs;
        ReviewComment comment;
        comment.id = "C1";
        // The comment has to carry the opened repository's path, since comments of another project
        // are left out.
        comment.projectPath = f.model->project.repositoryURL->value();
        comment.path = "src/colour.ts";
        comment.body = "为什么换成 hsl？";
        f.model->review.reviewComments = ReviewCommentList{comment};
        auto session = std::make_shared<FakeSession>("zsh");
        // The tab list and the current session share one object, so the single tab is also the
        // selected one.
        f.model->settings.terminalTabs = TerminalSessionList{session};
        f.model->settings.terminalSession = session;

        ThemeEnvironment env;
        // fromRawValue returns an optional, and value() throws on an unknown id, which ends the
        // test instead of drawing some other theme.
        env.setTheme(TovakTheme::fromRawValue(themeID).value());
        env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
        env.setGlass(false);
        TovakViewParts parts;
        // Builds the splitter under the parent it is given, and addWidget takes over both cards,
        // so the bare new expressions have an owner. The lambda holds f by reference, which is
        // sound because the view is declared after f and destroyed before it.
        parts.mainContent = [&f](QWidget* parent) -> QWidget* {
            auto* main = new QSplitter(Qt::Vertical, parent);
            main->setObjectName("main-content");
            main->addWidget(new EditorCard(f.peers));
            main->addWidget(new TerminalCard(f.peers));
            main->setSizes({520, 200});
            main->setContentsMargins(10, 10, 10, 10);
            return main;
        };
        TovakView view(*f.model, &f.peers, parts);
        ThemeScope::bind(&view, env);
        view.resize(1200, 780);
        view.show();
        f.settle();

        // Gives names such as window-root-indigo-light.png and window-root-zinc-dark.png; the
        // second shot adds -prompt.
        const QString base = dir + "/window-root-" + QString::fromLatin1(themeID) + (dark ? "-dark" : "-light");
        const QImage shot = view.grab().toImage();
        ASSERT_TRUE(shot.save(base + ".png")) << base.toStdString();
        // Samples every ninth pixel both ways, which for a 1200 by 780 image is 134 by 87 points.
        // A blank or nearly flat drawing would not reach more than 20 colours and fails here.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 9)
            for (int x = 0; x < shot.width(); x += 9) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20);

        // A sheet and, over it, a prompt.
        f.model->flows.showPull = true;
        f.model->history.mergePrompt = GitRepository::MergePlan{"feature", "", "main", "", 3, false, {"src/colour.ts"}};
        f.settle();
        ASSERT_TRUE(view.grab().save(base + "-prompt.png"));
    }
}

// The diff page's two other faces: the review-done panel of a clean work tree, and a Markdown
// file shown rendered (through a plain stand-in reader that lists the page's marks).
TEST(RootViewScreenshots, DiffPageDoneAndRenderedMarkdown) {
    const QString dir = screenshotFolder();
    TestRepo repo;
    repo.write("docs/guide.md", "# Guide\n\nFirst step.\n");
    repo.commitAll("guide");
    WindowFixture f;
    f.harness.peers.editors = false;
    f.open(repo.path());
    ThemeEnvironment env;
    env.setGlass(false);

    // Makes each line that keptLines returns a block of its own, so no real Markdown renderer is
    // needed.
    struct Lines final : MarkdownBlockRenderer {
        std::vector<std::string> renderBlocks(const std::string& text, const std::string&) const override {
            return keptLines(text);
        }
    };
    DiffPaneParts parts;
    parts.markdown.renderer = std::make_shared<Lines>();
    parts.markdown.readerView = [](const MarkdownDiffPage& page, std::function<void(std::int64_t)>, QWidget* parent) {
        // Prints the page's HTML and its two mark lists as text, so the picture shows which blocks
        // are marked. The label belongs to the parent passed in.
        auto* l = new QLabel(QString::fromStdString(page.html + "\nmarks " + page.marksJson().data() + "\nolds " +
                                                    page.oldsJson().data()),
                             parent);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setMargin(16);
        return l;
    };
    DiffPane pane(f.peers, parts);
    ThemeScope::bind(&pane, env);
    pane.resize(900, 560);
    pane.show();
    f.settle();
    // The work tree is still clean here, so the page must have chosen the done panel before it is
    // grabbed.
    ASSERT_EQ(pane.shows(), "done");
    ASSERT_TRUE(pane.grab().save(dir + "/window-root-diff-done.png"));

    repo.write("docs/guide.md", "# Guide\n\nFirst step, then the second.\n");
    // The model has to read the new change before files.front() is used below, because front() on
    // an empty list is undefined.
    f.model->refreshStatus(false, false);
    f.settle();
    f.model->settings.markdownDiffRendered = true;
    // The guide is the one changed file, so the front entry is the Markdown file wanted here.
    f.model->changes.fileDiffs = FileDiffList{f.model->project.repository->diff(f.model->project.snapshot->value().files.front(),
                                                                                ChangeArea::working)};
    f.settle();
    ASSERT_TRUE(pane.grab().save(dir + "/window-root-diff-markdown.png"));
}

} // namespace
} // namespace tovak
