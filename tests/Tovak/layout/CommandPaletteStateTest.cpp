#include "Tovak/layout/CommandPaletteState.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

struct Sheet {
    std::vector<PaletteItem> items;
    std::vector<std::string> events;
    CommandPaletteState state;

    explicit Sheet(std::vector<PaletteItem> list)
        : items(std::move(list)),
          state(items, PaletteUsage{}, [this](const PaletteItem& i) { events.push_back("pick " + i.id()); },
                [this] { events.push_back("dismiss"); }, std::chrono::system_clock::now()) {}

    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const PaletteItem& i : state.results()) out.push_back(i.id());
        return out;
    }
};

std::vector<PaletteItem> sample() {
    return {
        PaletteItem("command:refresh", PaletteKind::command, "刷新", "", palette_action::Command{"refresh"}, "refresh reload 刷新"),
        PaletteItem("change:a.txt", PaletteKind::change, "a.txt", "a.txt", palette_action::ShowChange{"a.txt"}),
        PaletteItem("file:guide.md", PaletteKind::file, "guide.md", "docs/guide.md", palette_action::OpenFile{"docs/guide.md"}),
        PaletteItem("file:gulp.js", PaletteKind::file, "gulp.js", "gulp.js", palette_action::OpenFile{"gulp.js"}),
    };
}

TEST(CommandPaletteState, FiltersNarrowsAndOffersTheAgent) {
    Sheet sheet(sample());
    EXPECT_EQ(sheet.ids(), (std::vector<std::string>{"command:refresh", "change:a.txt"}));  // on appearing
    sheet.state.setQuery("g");
    EXPECT_EQ(sheet.ids(), (std::vector<std::string>{"file:gulp.js", "file:guide.md"}));  // one character: no agent row
    EXPECT_EQ(sheet.state.lastSearchedCount(), 4u);
    sheet.state.setQuery("gu");
    EXPECT_EQ(sheet.state.lastSearchedCount(), 2u);  // only the previous candidates
    EXPECT_EQ(sheet.ids().back(), "ask-agent");
    EXPECT_EQ(sheet.state.results().back().title(), "问 agent：gu");
    sheet.state.setQuery("gui");
    EXPECT_EQ(sheet.ids(), (std::vector<std::string>{"file:guide.md", "ask-agent"}));
    sheet.state.setQuery("gu");  // deleting searches everything again
    EXPECT_EQ(sheet.state.lastSearchedCount(), 4u);

    // Two or more characters always end with the agent row, so "没有找到" is not shown then.
    sheet.state.setQuery("zz");
    EXPECT_EQ(sheet.ids(), std::vector<std::string>{"ask-agent"});
    EXPECT_EQ(sheet.state.emptyText(), "");
    sheet.state.setQuery("z");
    EXPECT_EQ(sheet.state.emptyText(), "没有找到");
    // Kind prefixes suppress it, except "›", which filters like ">".
    sheet.state.setQuery(">刷新");
    EXPECT_EQ(sheet.ids(), std::vector<std::string>{"command:refresh"});
    sheet.state.setQuery("\u203A刷新");
    EXPECT_EQ(sheet.ids(), (std::vector<std::string>{"command:refresh", "ask-agent"}));
    sheet.state.setQuery("  ");
    EXPECT_EQ(sheet.state.emptyText(), "");
    EXPECT_EQ(sheet.ids().size(), 2u);
}

TEST(CommandPaletteState, ArrowsReturnClickAndEscape) {
    Sheet sheet(sample());
    sheet.state.moveUp();
    EXPECT_EQ(sheet.state.selected(), 0);
    sheet.state.moveDown();
    sheet.state.moveDown();
    EXPECT_EQ(sheet.state.selected(), 1);  // stops at the last row
    sheet.state.submit();
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"dismiss", "pick change:a.txt"}));

    // A click picks its own row, whichever is highlighted.
    sheet.events.clear();
    sheet.state.pick(0);
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"dismiss", "pick command:refresh"}));

    // No rows: down makes the highlight -1, Return does nothing, a new query resets it.
    sheet.events.clear();
    sheet.state.setQuery("q");
    sheet.state.moveDown();
    EXPECT_EQ(sheet.state.selected(), -1);
    sheet.state.submit();
    sheet.state.pick(5);
    EXPECT_TRUE(sheet.events.empty());
    sheet.state.setQuery("");
    EXPECT_EQ(sheet.state.selected(), 0);
    sheet.state.escape();
    EXPECT_EQ(sheet.events, std::vector<std::string>{"dismiss"});
}

} // namespace
} // namespace tovak
