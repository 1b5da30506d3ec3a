#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/Text.h"

#include <algorithm>

using namespace tovak;
using namespace tovak::test;

namespace {

std::vector<std::string> configLines(const TestRepo& repo) {
    std::vector<std::string> lines = splitNonEmpty(repo.git({"config", "--local", "--list"}), '\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string rev(const TestRepo& repo, const std::string& name) {
    std::string out = repo.git({"rev-parse", name});
    return out.substr(0, out.find('\n'));
}

TEST(Remotes, DisplayURLTable) {
    struct Case {
        const char* url;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{
             {"https://user:secret@host/o/r.git", "https://user:\u2022\u2022\u2022@host/o/r.git"},
             {"https://user:@host/r", "https://user:\u2022\u2022\u2022@host/r"},
             {"https://ghp_token123@host/o/r.git", "https://\u2022\u2022\u2022@host/o/r.git"},  // a bare token
             {"https://host/path@v2", "https://host/path@v2"},                                // the "@" is in the path
             {"ssh://git@host/o/r.git", "ssh://git@host/o/r.git"},                            // an ssh login
             {"git@host:o/r.git", "git@host:o/r.git"},
             {"/local/path", "/local/path"},
         }) {
        EXPECT_EQ(GitRemote::displayURL(c.url), c.shown) << c.url;
    }
    EXPECT_EQ(GitRemote::maskURLs("fatal: unable to access 'https://a:b@h/x/': no\nsee https://tok@h2/y"),
              "fatal: unable to access 'https://a:\u2022\u2022\u2022@h/x/': no\nsee https://\u2022\u2022\u2022@h2/y");
}

TEST(Remotes, ProblemHints) {
    const std::string url = "git@example.com:o/r.git";
    const char* rule = "名字里不能有空格和 ~ ^ : ? * [ \\ 这些符号";
    struct Case {
        const char* name;
        std::optional<std::string> hint;
    };
    for (const Case& c : std::vector<Case>{
             {"origin", std::nullopt},
             {"  origin  ", std::nullopt},
             {"分支", std::nullopt},
             {"up stream", rule},
             {"a..b", rule},
             {"x.lock", rule},
             {"-x", rule},
             {"my@{u}", rule},
             {"a\tb", rule},
             {"a:b", rule},
             {"", "填一个名字，常用 origin 或 upstream"},
             {"taken", "已经有叫 taken 的远端了"},
         }) {
        EXPECT_EQ(GitRepository::remoteProblem(c.name, url, {"taken"}), c.hint) << c.name;
    }
    EXPECT_TRUE(GitRepository::remoteProblem("o", "", {})->find("填远端地址，例如 ") == 0);
    EXPECT_EQ(GitRepository::remoteProblem("o", "--upload-pack=x", {}), "地址不对");
    EXPECT_EQ(GitRepository::remoteProblem("o", "a\nb", {}), "地址不对");
}

TEST(Remotes, ListingAndRecords) {
    TestRepo repo;
    GitRepository git(repo.path());
    repo.git({"config", "remote.my.fork.url", "https://u:p@one/x"});
    repo.git({"config", "--add", "remote.my.fork.url", "https://second/x"});
    repo.git({"config", "remote.my.fork.pushurl", "https://push/x"});
    repo.git({"config", "remote.my.fork.x.url", "https://other/x"});
    repo.git({"config", "remote.pushonly.pushurl", "https://p/x"});
    std::vector<GitRemote> list = git.remotes();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (GitRemote{"my.fork", "https://u:p@one/x", std::string("https://push/x")}));
    EXPECT_EQ(list[1].name, "my.fork.x");
    RemoteRecord record = git.remoteRecord("my.fork");
    for (const auto& e : record.config) EXPECT_EQ(e.key.find("remote.my.fork.x."), std::string::npos) << e.key;
    EXPECT_EQ(record.config.size(), 3u);
    EXPECT_EQ(refusal([&] { git.remoteRecord("pushonly"); }), "远端「pushonly」不存在。");
}

TEST(Remotes, AddRemoveAndUndo) {
    TestRepo server("--bare");
    TestRepo repo;
    repo.write("a", "1");
    repo.commitAll();
    repo.git({"push", "-q", server.path(), "main", "main:dev"});
    GitRepository git(repo.path());

    EXPECT_EQ(refusal([&] { git.addRemote("bad name", server.path()); }), "名字里不能有空格和 ~ ^ : ? * [ \\ 这些符号。");
    UndoStep added = git.addRemote(" origin ", server.path());
    ASSERT_TRUE(added.is<UndoStep::Remote>());
    EXPECT_FALSE(added.as<UndoStep::Remote>().restore);
    EXPECT_EQ(added.as<UndoStep::Remote>().current->name, "origin");
    EXPECT_EQ(refusal([&] { git.addRemote("origin", server.path()); }), "已经有叫 origin 的远端了。");

    repo.git({"config", "--add", "remote.origin.fetch", "+refs/tags/*:refs/tags/*"});
    repo.git({"fetch", "-q", "origin"});
    repo.git({"remote", "set-head", "origin", "main"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    repo.git({"branch", "-q", "--track", "dev", "origin/dev"});
    repo.git({"config", "branch.dev.pushremote", "origin"});
    const std::vector<std::string> config = configLines(repo);

    UndoStep removed = git.removeRemote("origin");
    EXPECT_TRUE(git.remotes().empty());
    EXPECT_NE(sh("git rev-parse --verify --quiet refs/remotes/origin/main", repo.path()).status, 0);
    const RemoteRecord& record = *removed.as<UndoStep::Remote>().restore;
    EXPECT_EQ(record.trackingBranches(), (std::vector<std::string>{"main", "dev"}));

    UndoStep redo = git.undo(removed);
    EXPECT_EQ(configLines(repo), config);  // every entry back, upstreams included
    EXPECT_EQ(repo.git({"config", "--get-all", "remote.origin.fetch"}), "+refs/heads/*:refs/remotes/origin/*\n+refs/tags/*:refs/tags/*\n");
    EXPECT_EQ(rev(repo, "refs/remotes/origin/dev"), rev(repo, "main"));
    EXPECT_EQ(repo.git({"symbolic-ref", "refs/remotes/origin/HEAD"}), "refs/remotes/origin/main\n");
    EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main\n");
    EXPECT_EQ(git.remoteRecord("origin"), record);

    // Undoing the removal again after a remote of that name came back: refused, nothing changes.
    git.undo(redo);
    repo.git({"remote", "add", "origin", "/somewhere/else"});
    const std::string now = repo.git({"config", "--local", "--list"});
    EXPECT_EQ(refusal([&] { git.undo(removed); }), "现在又有了叫 origin 的远端，先删掉它再撤销。");
    EXPECT_EQ(repo.git({"config", "--local", "--list"}), now);

    // Undoing an add after the remote went by other means.
    repo.git({"remote", "remove", "origin"});
    EXPECT_EQ(refusal([&] { git.undo(added); }), "远端「origin」已经不在了。");
}

TEST(Remotes, UndoOfAnAddKeepsLaterChangesForRedo) {
    TestRepo server("--bare");
    TestRepo repo;
    GitRepository git(repo.path());
    UndoStep added = git.addRemote("up", server.path());
    repo.git({"config", "remote.up.pushurl", "/push/here"});
    UndoStep redo = git.undo(added);
    EXPECT_TRUE(git.remotes().empty());
    git.undo(redo);
    std::vector<GitRemote> list = git.remotes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pushURL, "/push/here");
}

} // namespace
