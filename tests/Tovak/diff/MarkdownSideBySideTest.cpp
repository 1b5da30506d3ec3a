// The Markdown pair over a real project: which columns qualify, the refusals, and the modes and
// widths of the two sides.
#include "Tovak/diff/MarkdownSideBySide.h"

#include "ProjectFixture.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using test::FakeEditorWorkspace;
using testing_diff::Project;

TEST(MarkdownSideBySide, WhichColumnsQualify) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> columns;
        // Index of the column the question is about, which need not be the active one.
        std::size_t asked;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"upper-case extension", {{"doc.MD"}}, 0, std::nullopt},
        {".mdown", {{"notes/x.mdown"}}, 0, std::nullopt},
        {"not Markdown", {{"a.txt"}}, 0, "先打开一个 Markdown 文件"},
        {"no file", {{}}, 0, "先打开一个 Markdown 文件"},
        {"the diff column", {{"<diff>"}, {"doc.md"}}, 0, "先打开一个 Markdown 文件"},
        {"three columns, no partner", {{"doc.md"}, {"a.txt"}, {"b.txt"}}, 0, "最多拆成 3 栏"},
        {"three columns with a partner", {{"doc.md"}, {"a.txt"}, {"doc.md"}}, 0, std::nullopt},
        {"a diff column is no partner", {{"doc.md"}, {"<diff>"}, {"b.txt"}}, 0, "最多拆成 3 栏"},
    };
    for (const Case& c : cases) {
        Project p;
        p.model->changes.content = TovakContent::editor;
        // The diff column can't be the active one, so when the question is about it, the editor
        // column next to it is made active.
        p.editorColumns(c.columns, c.columns[c.asked] == std::vector<std::string>{"<diff>"} ? 1 : c.asked);
        EXPECT_EQ(markdownSideBySideBlocker(*p.model, p.columns().columns[c.asked].id), c.refusal) << c.name;
    }
    Project none;
    // Without a workspace the column id doesn't matter, and the refusal is the same as for a
    // missing file.
    none.model->settings.editorWorkspace = nullptr;
    EXPECT_EQ(markdownSideBySideBlocker(*none.model, "X"), "先打开一个 Markdown 文件");
}

TEST(MarkdownSideBySide, FromOneColumnSourceLeftReaderRight) {
    Project p;
    p.loadDiff();
    p.model->changes.content = TovakContent::diff;  // the diff page shows, the column is the editor's
    p.editorColumns({{"doc.md", "a.txt"}});
    const std::string column = p.columns().activeID;
    p.editor->topLines[column] = 12;
    openMarkdownSideBySide(*p.model, column);
    ASSERT_EQ(p.columns().columns.size(), 2u);
    EXPECT_EQ(p.columns().fractions, (std::vector<double>{0.5, 0.5}));
    const std::string reader = p.columns().columns[1].id;
    EXPECT_EQ(p.columns().columns[1].selected, "doc.md");
    EXPECT_FALSE(p.editor->isReading(column));
    EXPECT_TRUE(p.editor->isReading(reader));
    // The source stays active, so typing goes on where it was.
    EXPECT_EQ(p.columns().activeID, column);
    ASSERT_EQ(p.editor->follows.size(), 1u);
    // The follow entry names the source column, the document and the top line set above.
    EXPECT_EQ(p.editor->follows[0], (FakeEditorWorkspace::Follow{column, "doc.md", 12}));
    EXPECT_EQ(p.model->changes.content.get(), TovakContent::editor);
}

TEST(MarkdownSideBySide, AnExistingPairOnlySwitchesModesLeftIsTheSource) {
    for (std::size_t clicked : {0u, 1u}) {
        Project p;
        p.model->changes.content = TovakContent::editor;
        p.editorColumns({{"doc.md"}, {"doc.md"}}, clicked);
        const PaneColumns before = p.columns();
        // Starts with the modes the wrong way round, the left side reading, so the call has to
        // correct both.
        p.editor->setReading(true, before.columns[0].id);
        openMarkdownSideBySide(*p.model, before.columns[clicked].id);
        EXPECT_EQ(p.columns().columns.size(), 2u);
        // The result is the same whichever side was clicked: position decides the roles, not the
        // click.
        EXPECT_FALSE(p.editor->isReading(before.columns[0].id));
        EXPECT_TRUE(p.editor->isReading(before.columns[1].id));
        EXPECT_EQ(p.columns().activeID, before.columns[0].id);
        EXPECT_TRUE(p.editor->follows.empty());  // no top line known
    }

    // Refused: nothing happens.
    Project q;
    q.model->changes.content = TovakContent::editor;
    q.editorColumns({{"doc.md"}, {"a.txt"}, {"b.txt"}});
    const PaneColumns before = q.columns();
    openMarkdownSideBySide(*q.model, before.columns[0].id);
    // Compares the complete column state, so a changed fraction or active mark would show as well
    // as an added column.
    EXPECT_EQ(q.columns(), before);
    EXPECT_TRUE(q.editor->reading.empty());
}

} // namespace
} // namespace tovak
