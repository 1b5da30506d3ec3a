// The screenshot scenario of the root view: the toolbar over an editor card showing the diffs
// of a real repository (and a terminal card below it), with comments waiting, in a light and a
// dark theme; and the view with a sheet and a prompt open. Written for a person to look at, under
// build/screenshots/window-root-*.png.
#include "tests/Tovak/window/root/WindowFixture.h"

#include "Tovak/theme/ThemeEnvironment.h"
#include "Tovak/theme/views/ThemeScope.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/window/views/EditorCard.h"
#include "Tovak/window/views/TerminalCard.h"
#include "Tovak/window/views/TovakView.h"

#include <QDir>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::TestRepo;
using test::WindowFixture;

struct FakeSession : TerminalSessionBase {
    explicit FakeSession(std::string n) {
        id = n;
        name = std::move(n);
    }
    std::optional<std::string> currentDirectory() const override { return std::nullopt; }
};

TEST(RootViewScreenshots, ToolbarAndEditorCardInTwoThemes) {
    TovakStyle::install();
    const QString dir = QStringLiteral(TOVAK_SCREENSHOT_DIR);
    QDir().mkpath(dir);

    TestRepo origin;
    origin.write("src/colour.ts", "export const primary = rgb(12, 40, 200);\nexport const border = \"solid 1px\";\n");
    origin.commitAll("colours");
    TestRepo repo;
    repo.git({"remote", "add", "origin", origin.path()});
    repo.git({"fetch", "-q", "origin"});
    repo.git({"checkout", "-q", "-B", "main", "origin/main"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
    repo.write("README.md", "# Demo\n");
    repo.commitAll("readme");
    repo.write("src/colour.ts", "export const primary = hsl(220, 80, 50);\nexport const border = \"dashed 2px\";\n"
                                "export const alpha = 0.5;\n");
    repo.write("src/mix.ts", "export function mix(a, b, t) {\n  return a + (b - a) * t;\n}\n");

    for (const auto& [themeID, dark] : {std::pair<const char*, bool>{"indigo", false}, {"zinc", true}}) {
        WindowFixture f;
        f.harness.peers.editors = false;
        f.open(repo.path());
        f.model->review.inReviewCount = 0;
        const auto& files = f.model->project.snapshot->value().files;
        ASSERT_FALSE(files.empty());
        FileDiffList diffs;
        for (const auto& c : files)
            if (c.path == "src/colour.ts") diffs.push_back(f.model->project.repository->diff(c, ChangeArea::working));
        f.model->changes.fileDiffs = diffs;
        ReviewComment comment;
        comment.id = "C1";
        comment.projectPath = f.model->project.repositoryURL->value();
        comment.path = "src/colour.ts";
        comment.body = "为什么换成 hsl？";
        f.model->review.reviewComments = ReviewCommentList{comment};
        auto session = std::make_shared<FakeSession>("zsh");
        f.model->settings.terminalTabs = TerminalSessionList{session};
        f.model->settings.terminalSession = session;

        ThemeEnvironment env;
        env.setTheme(TovakTheme::fromRawValue(themeID).value());
        env.setAppearance(dark ? TovakAppearance::dark : TovakAppearance::light);
        env.setGlass(false);
        TovakViewParts parts;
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

        const QString base = dir + "/window-root-" + QString::fromLatin1(themeID) + (dark ? "-dark" : "-light");
        const QImage shot = view.grab().toImage();
        ASSERT_TRUE(shot.save(base + ".png")) << base.toStdString();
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

} // namespace
} // namespace tovak
