// git's wording that the core recognises, under the users' own (Chinese) locale: the messages
// must come back untranslated however the process's locale is set.
#include "tests/git/safety/SafetyTestSupport.h"

using namespace tovak;
using namespace tovak::test;

namespace {

const Environment chinese = {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}};

std::string stashed(const TestRepo& repo, const std::string& message) {
    repo.run("git stash push -q -u -m " + quote(message));
    std::string id = repo.git({"rev-parse", "stash@{0}"});
    return id.substr(0, id.find('\n'));
}

} // namespace

TEST(UntranslatedGit, AMergeThatWouldOverwriteIsRecognised) {
    TestRepo repo;
    repo.write("base.txt", "base\n");
    repo.commitAll("base");
    repo.git({"checkout", "-q", "-b", "adds"});
    repo.write("later.txt", "theirs\n");
    repo.commitAll("adds later.txt");
    repo.git({"checkout", "-q", "main"});
    repo.git({"commit", "-q", "--allow-empty", "-m", "diverge"});
    repo.write("later.txt", "mine\n");

    GitRepository git(repo.path(), chinese);
    GitRepository::MergePlan plan = git.mergePlan("adds");
    ASSERT_FALSE(plan.blocked());
    EXPECT_EQ(errorText([&] { git.merge(plan); }),
              "「adds」的改动会覆盖你没提交的改动或新文件，没有合并。先提交或暂放这些改动再合并。");
    EXPECT_EQ(repo.read("later.txt"), "mine\n");
}

TEST(UntranslatedGit, AStashDropReportIsReadAndAWrongDropStoredBack) {
    TestRepo repo;
    repo.write("base.txt", "base\n");
    repo.commitAll("base");
    repo.write("one.txt", "1");
    const std::string older = stashed(repo, "older");
    repo.write("two.txt", "2");
    const std::string newer = stashed(repo, "newer");
    GitRepository git(repo.path(), chinese);
    {
        // Between the list read and the drop another program parks something, so the position
        // read before names another stash when the drop runs.
        GitWrapper wrapper("case \"$*\" in *\"color.ui=false stash drop\"*)\n"
                           "  if [ ! -e \"$WRAP/done\" ]; then touch \"$WRAP/done\"; echo agent > agent.txt;\n"
                           "    env -u GIT_LITERAL_PATHSPECS /usr/bin/git stash push -q -u -m agent; fi ;;\nesac");
        git.dropStash(older);
    }
    std::vector<std::string> left;
    for (const StashEntry& e : git.stashes()) left.push_back(e.id);
    EXPECT_EQ(std::count(left.begin(), left.end(), older), 0) << "the asked-for stash went";
    EXPECT_EQ(std::count(left.begin(), left.end(), newer), 1) << "the wrongly dropped one is back";
    EXPECT_EQ(left.size(), 2u);
}
