/*
 * Builds throwaway demo repositories with the real git and compares what lands on disk with fixed
 * expectations: sample text sizes, commit graph, index and working tree, remote. The builds are
 * read back through git run in the demo's own root and environment, so the checks see the same
 * configuration as the build did. Some steps depend on order: the teammate's commit is visible
 * only after a fetch, and the swapped git executable must be put back before the test ends.
 */
#include "Tovak/layout/DemoRepository.h"

#include "Tovak/layout/DemoContents.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/git/GitProcess.h"
#include "TovakCore/git/TovakError.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tovak {
namespace {

// Trims the output, so a first status line that begins with a blank, such as " M file", would lose
// its first column. The status checks below work because their first line is "MM README.md".
std::string git(const DemoRepository& demo, const std::vector<std::string>& args) {
    return std::string(trimWhitespaceAndNewlines(GitProcess(demo.root, demo.environment).run(args).text()));
}

// The repository is one folder inside the base; home and demo-remote.git are its siblings.
// Removing a demo therefore means removing the base, not the root.
std::string baseOf(const DemoRepository& demo) { return parentPath(demo.root); }

TEST(DemoContents, SizesAndWorkingVersions) {
    namespace c = demo_contents;
    struct Row {
        std::string text;
        std::size_t size;
    };
    // The sizes are UTF-8 bytes, not characters: one Chinese character adds three. Any edit to a
    // sample text has to be matched here.
    for (const Row& r : std::vector<Row>{{c::readme(1), 100}, {c::readme(2), 126}, {c::readme(3), 155},
                                         {c::greetingSwift(false), 248}, {c::greetingSwift(true), 253},
                                         {c::usage(1), 59}, {c::usage(2), 85}, {c::changes(), 35}, {c::notes(), 34},
                                         {c::team(), 70}, {c::appJs(false), 350}, {c::appJs(true), 396},
                                         {c::reportPy(false), 342}, {c::reportPy(true), 392},
                                         {c::settingsJson(), 82}, {c::formulas(), 426}, {c::guide(), 2332}, {c::packageJson(), 65}}) {
        EXPECT_EQ(r.text.size(), r.size) << r.text;
        EXPECT_TRUE(endsWith(r.text, "\n"));
    }
    EXPECT_EQ(DemoRepository::sampleFiles().size(), 5u);
    EXPECT_TRUE(contains(c::guide(), "![演示图片](assets/demo-picture.png)"));
    EXPECT_TRUE(endsWith(c::guide(), "---\n\n这是独立演示仓库。所有操作只影响这份临时样例。\n"));
}

TEST(DemoRepository, BuildsTheWholeDemoWithRealGit) {
    // The picture callback returns plain text, which is enough because only the presence of the
    // file in the first commit is checked.
    DemoRepository demo = DemoRepository::create(true, true, [] { return std::optional<std::string>("PNG-bytes"); });
    const std::string base = baseOf(demo);
    // In the private temporary folder, never the shared /tmp, as a private folder of its own.
    EXPECT_EQ(parentPath(base), userRuntimeDirectory());
    EXPECT_TRUE(startsWith(lastPathComponent(base), "Tovak-Demo-"));
    struct stat st;
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps the permission bits alone; 0700 gives
    // access to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(demo.environment.size(), 8u);
    EXPECT_EQ(demo.environment.at("HOME"), joinPath(base, "home"));
    EXPECT_EQ(demo.environment.at("GIT_CONFIG_GLOBAL"), "/dev/null");

    EXPECT_EQ(git(demo, {"branch", "--show-current"}), "main");
    EXPECT_EQ(git(demo, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "feature/guide\nmain");
    // Commits made within one second have no date order: check the two lines of history apart.
    EXPECT_EQ(split(git(demo, {"log", "--first-parent", "--format=%s|%an|%cn", "main"}), '\n'),
              (std::vector<std::string>{"合并 feature/guide|Demo User|Demo User", "添加更新记录|Demo User|Demo User",
                                        "建立演示基线|Demo User|Demo User"}));
    // Commits reachable from the merge's second parent but not from its first: the two made on the
    // branch, newest first.
    EXPECT_EQ(split(git(demo, {"log", "--format=%s|%an", "main^2", "^main^1"}), '\n'),
              (std::vector<std::string>{"补充快捷键说明|Demo User", "添加使用说明|Demo User"}));
    EXPECT_EQ(git(demo, {"rev-parse", "feature/guide"}), git(demo, {"rev-parse", "main^2"}));
    EXPECT_EQ(split(git(demo, {"log", "-1", "--format=%P"}), ' ').size(), 2u);  // the merge has two parents
    // --max-parents=0 selects the root commit, so equality means the tag sits on the very first
    // commit.
    EXPECT_EQ(git(demo, {"rev-list", "-n1", "v0.1"}), git(demo, {"rev-list", "--max-parents=0", "HEAD"}));
    EXPECT_EQ(git(demo, {"cat-file", "-t", "v0.1"}), "commit");  // lightweight
    EXPECT_EQ(git(demo, {"log", "-1", "--format=%ae"}), DemoRepository::email);
    EXPECT_EQ(git(demo, {"config", "core.hooksPath"}), "/dev/null");

    // The first commit holds the sample files and the picture; scratch exists but git ignores it.
    std::string first = git(demo, {"ls-tree", "-r", "--name-only", "v0.1"});
    for (const char* path : {"README.md", "Sources/Greeting.swift", "src/app.js", "scripts/report.py",
                             "config/settings.json", "docs/formulas.md", "docs/guide.md", "docs/assets/demo-picture.png"}) {
        EXPECT_TRUE(contains(first, path)) << path;
    }
    EXPECT_TRUE(isDirectory(joinPath(demo.root, "scratch")));

    std::string status = git(demo, {"status", "--porcelain=v1", "--untracked-files=all"});
    // The first column compares the index with HEAD, the second the working tree with the index.
    // README.md has a change in both, which the two diffs below tell apart.
    EXPECT_EQ(split(status, '\n'), (std::vector<std::string>{"MM README.md", " M Sources/Greeting.swift",
                                                             " M scripts/report.py", " M src/app.js", "?? Notes.txt",
                                                             "?? package.json"}));
    EXPECT_TRUE(contains(git(demo, {"diff", "--cached", "-U0", "--no-color", "README.md"}), "+这一行已经暂存。"));
    EXPECT_TRUE(contains(git(demo, {"diff", "-U0", "--no-color", "README.md"}), "+这一行仍在工作区。"));

    // The remote: main tracks it, and after a fetch the teammate's commit waits to be pulled.
    EXPECT_EQ(git(demo, {"remote", "get-url", "demo"}), joinPath(base, "demo-remote.git"));
    EXPECT_EQ(git(demo, {"rev-parse", "--abbrev-ref", "main@{upstream}"}), "demo/main");
    EXPECT_FALSE(pathExists(joinPath(base, "teammate")));
    // Until this fetch demo/main still stands where the build left it. Afterwards the count reads
    // "0\t1": nothing only on main, one commit only on the upstream.
    git(demo, {"fetch", "--quiet", "demo"});
    EXPECT_EQ(git(demo, {"rev-list", "--left-right", "--count", "main...main@{upstream}"}), "0\t1");
    EXPECT_EQ(git(demo, {"log", "-1", "--format=%s|%an|%ae", "demo/main"}),
              std::string("添加团队约定|同事|") + DemoRepository::email);
    EXPECT_EQ(git(demo, {"ls-remote", "--heads", "--tags", "demo"}).find("feature/guide"), std::string::npos);

    // A second build is a separate, complete demo.
    DemoRepository other = DemoRepository::create(true, true);
    EXPECT_NE(baseOf(other), base);
    // Three commits on the first-parent line plus two from the merged branch make five.
    EXPECT_EQ(split(git(other, {"log", "--format=%s", "main"}), '\n').size(), 5u);
    EXPECT_FALSE(contains(git(other, {"ls-tree", "-r", "--name-only", "v0.1"}), "demo-picture.png"));  // no renderer
    // Both demos were built in the private temporary folder, not in a TempDir, so the test removes
    // them itself.
    removeTree(base);
    removeTree(baseOf(other));
}

TEST(DemoRepository, OptionsOffAndFailures) {
    test::TempDir parent;
    DemoRepository demo = DemoRepository::create(false, false, {}, parent.path());
    EXPECT_EQ(git(demo, {"ls-tree", "-r", "--name-only", "v0.1"}), "README.md\nSources/Greeting.swift");
    EXPECT_FALSE(pathExists(joinPath(demo.root, "scratch")));
    EXPECT_FALSE(pathExists(joinPath(demo.root, "package.json")));
    // src/app.js and scripts/report.py are not part of this smaller build, so their edits are
    // missing from the status too.
    EXPECT_EQ(split(git(demo, {"status", "--porcelain=v1"}), '\n'),
              (std::vector<std::string>{"MM README.md", " M Sources/Greeting.swift", "?? Notes.txt"}));
    EXPECT_EQ(git(demo, {"remote"}), "demo");
    // The command has to fail here, since main has no upstream; allowFailure makes the status
    // available for the check. The remote is configured but holds no refs, so ls-remote below
    // prints nothing.
    EXPECT_NE(GitProcess(demo.root, demo.environment).run({"rev-parse", "--abbrev-ref", "main@{upstream}"}, {.allowFailure = true}).status, 0);
    EXPECT_EQ(git(demo, {"ls-remote", "demo"}), "");
    EXPECT_FALSE(pathExists(joinPath(baseOf(demo), "teammate")));

    // A git failure reaches the caller unchanged and leaves the partial build in place.
    test::TempDir broken;
    const std::string fakeGit = broken / "git";
    // Any call with "commit" somewhere in its arguments prints boom and exits with 3; the others
    // go on to the system git. The build thus gets some way before it stops.
    test::writeFile(fakeGit, "#!/bin/sh\ncase \"$*\" in *commit*) echo boom >&2; exit 3;; esac\nexec /usr/bin/git \"$@\"\n");
    ::chmod(fakeGit.c_str(), 0755);
    const std::string realGit = GitExecutable::shared().executablePath();
    // The executable is shared by the whole process, and create takes no git path, so the override
    // is how the script gets used. The saved path is restored after the try block.
    GitExecutable::shared().overridePath(fakeGit);
    try {
        DemoRepository::create(true, true, {}, broken.path());
        ADD_FAILURE() << "the build should fail";
    } catch (const TovakError& error) {
        EXPECT_EQ(error.exitCode(), 3);
        EXPECT_TRUE(contains(error.description(), "boom"));
    }
    GitExecutable::shared().overridePath(realGit);
    bool leftInPlace = false;
    // The folder name has a suffix the test can't know, so the listing is searched by prefix.
    for (const std::string& name : split(test::sh("ls", broken.path()).out, '\n')) {
        if (startsWith(name, "Tovak-Demo-")) leftInPlace = pathExists(joinPath(joinPath(broken.path(), name), "repository/README.md"));
    }
    EXPECT_TRUE(leftInPlace);
}

} // namespace
} // namespace tovak
