// History, file revisions, commit detail and commit diffs on real repositories.
#include "TovakCore/git/RevisionRead.h"

#include "tests/git/diff/DiffTestSupport.h"

#include <algorithm>

using namespace tovak;
using namespace tovak::test;

namespace {

using S = std::string;
using Scope = GitRepository::HistoryScope;

std::vector<S> subjects(const std::vector<CommitNode>& nodes) {
    std::vector<S> out;
    for (const auto& n : nodes) out.push_back(n.subject);
    return out;
}

// main: "first a.b" → "second axb" (a.txt renamed to b.txt) → "local only"; topic: "topic work"
// on "second axb"; origin/main (the upstream of main): "upstream only" on "second axb".
struct HistoryRepo {
    // Must stay above git: members are initialised in the order of declaration, and git is built
    // from repo.path().
    TestRepo repo;
    GitRepository git{repo.path()};
    S first, second, topic, upstream, local;

    HistoryRepo() {
        repo.write("a.txt", "one\n");
        first = repo.commitAll("first a.b");
        // The rename and the added line go into one commit, so following the file later has to
        // match similar content, not identical content.
        repo.git({"mv", "a.txt", "b.txt"});
        repo.write("b.txt", "one\ntwo\n");
        second = repo.commitAll("second axb");
        repo.run("git checkout -q -b topic && echo t > t.txt && git add t.txt && git commit -qm 'topic work'");
        topic = repo.head();
        repo.git({"checkout", "-q", "main"});
        // commit-tree writes a commit object but moves no branch, so main stays on "second axb"
        // and the new commit hangs off it unseen until update-ref below gives it a name. The
        // output ends with a newline, which has to go before the id is put into that command.
        upstream = repo.run("git commit-tree -p HEAD -m 'upstream only' 'HEAD^{tree}'");
        upstream.pop_back();
        repo.run("git remote add origin /nonexistent && git update-ref refs/remotes/origin/main " + upstream);
        // Git needs both settings to know the upstream of main. The remote's path does not exist,
        // so the tracking ref is written directly and nothing here may fetch.
        repo.run("git config branch.main.remote origin && git config branch.main.merge refs/heads/main");
        repo.write("c.txt", "c\n");
        local = repo.commitAll("local only");
    }
};

TEST(History, ScopesSearchAndPaging) {
    HistoryRepo h;
    auto& g = h.git;
    EXPECT_EQ(subjects(g.history(50, std::nullopt, Scope::currentBranch())),
              (std::vector<S>{"local only", "second axb", "first a.b"}));
    // Commits on diverging branches can carry the same second, so the test checks their number and
    // presence but not their order.
    auto all = subjects(g.history(50, std::nullopt, Scope::allBranches()));
    EXPECT_EQ(all.size(), 5u);
    EXPECT_TRUE(std::count(all.begin(), all.end(), "topic work") && std::count(all.begin(), all.end(), "upstream only"));
    EXPECT_EQ(subjects(g.history(50, std::nullopt, Scope::refList({"refs/heads/topic", "refs/heads/missing"}))),
              (std::vector<S>{"topic work", "second axb", "first a.b"}));
    auto focus = subjects(g.history(50, std::nullopt, Scope::focus()));
    EXPECT_EQ(focus.size(), 4u) << "HEAD, main and its upstream";

    EXPECT_EQ(subjects(g.history(50, std::nullopt, Scope::allBranches(), S("a.b"))), (std::vector<S>{"first a.b"}))
        << "a literal match: the dot matches only a dot";
    EXPECT_EQ(subjects(g.history(50, std::nullopt, Scope::allBranches(), S("A.B"))), (std::vector<S>{"first a.b"}));
    EXPECT_TRUE(g.history(50, std::nullopt, Scope::allBranches(), S("   ")).empty()) << "spaces are searched, not trimmed";
    // An empty search text means no search, unlike the spaces above, which are looked for and not
    // found.
    EXPECT_EQ(g.history(50, std::nullopt, Scope::currentBranch(), S("")).size(), 3u);

    EXPECT_EQ(subjects(g.history(0, std::nullopt, Scope::currentBranch())), (std::vector<S>{"local only"}));
    // Limits of 0 and below count as 1, and the last argument skips commits: 1 passes over "local
    // only". A negative skip, below, counts as 0.
    EXPECT_EQ(subjects(g.history(-5, std::nullopt, Scope::currentBranch(), std::nullopt, 1)), (std::vector<S>{"second axb"}));
    EXPECT_EQ(g.history(50, std::nullopt, Scope::currentBranch(), std::nullopt, -3).size(), 3u);

    auto nodes = g.history(1, std::nullopt, Scope::currentBranch());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, h.local);
    EXPECT_EQ(nodes[0].parents, (std::vector<S>{h.second}));
    EXPECT_EQ(nodes[0].author, "Tovak Test");
    EXPECT_TRUE(std::count(nodes[0].refs.begin(), nodes[0].refs.end(), "HEAD -> main")) << nodes[0].refs.size();
    EXPECT_GT(nodes[0].date, 1e9);
}

TEST(History, ComparisonsRefsAndTimings) {
    HistoryRepo h;
    auto& g = h.git;
    using Side = BranchOverview::Comparison::Side;
    // The local side lists what main has and its upstream lacks; the upstream side is the reverse.
    // The comparison wins over the scope, since all branches would give five commits.
    EXPECT_EQ(subjects(g.history(50, std::nullopt, Scope::allBranches(), std::nullopt, 0, std::nullopt,
                                 BranchOverview::Comparison{"refs/heads/main", Side::local})),
              (std::vector<S>{"local only"}));
    EXPECT_EQ(subjects(g.history(50, std::nullopt, Scope::allBranches(), std::nullopt, 0, std::nullopt,
                                 BranchOverview::Comparison{"refs/heads/main", Side::upstream})),
              (std::vector<S>{"upstream only"}));
    EXPECT_TRUE(g.history(50, std::nullopt, Scope::allBranches(), std::nullopt, 0, std::nullopt,
                          BranchOverview::Comparison{"refs/heads/topic", Side::local})
                    .empty())
        << "no upstream";

    BranchOverview overview = GitRepository::readBranchOverview(g.runner());
    ASSERT_TRUE(overview.ref("refs/heads/main"));
    EXPECT_EQ(overview.ref("refs/heads/main")->commit, h.local);
    EXPECT_EQ(overview.ref("refs/heads/main")->upstream, "refs/remotes/origin/main");
    EXPECT_EQ(overview.ref("refs/remotes/origin/main")->commit, h.upstream);
    EXPECT_EQ(overview.current, "refs/heads/main");
    EXPECT_EQ(overview.focus, (std::vector<S>{"refs/heads/main", "refs/remotes/origin/main"}));

    // Unknown refs run no log at all; a report sees the git and parse stages.
    LoggingGit log;
    std::vector<GitRepository::ReadStage> stages;
    {
        GitOverride use(log.path());
        // The overview passed in has no such branch, so the result is empty without a log. The one
        // log command counted below therefore belongs to the next call.
        EXPECT_TRUE(g.history(50, std::nullopt, Scope::refList({"refs/heads/none"}), std::nullopt, 0, overview).empty());
        g.history(50, std::nullopt, Scope::currentBranch(), std::nullopt, 0, std::nullopt, std::nullopt, true,
                  [&](GitRepository::ReadStage s, std::chrono::steady_clock::duration) { stages.push_back(s); });
    }
    auto commands = log.commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const S& c) { return contains(c, " log "); }), 1);
    EXPECT_EQ(stages, (std::vector<GitRepository::ReadStage>{GitRepository::ReadStage::git, GitRepository::ReadStage::parse}));
}

TEST(History, AHistoryOfAnySizeIsReadWhileGitWritesIt) {
    // 180 commits whose subjects make a log of about 18 MB, more than any output limit of a
    // single read.
    TestRepo repo;
    std::string stream;
    for (int i = 1; i <= 180; ++i) {
        std::string message = std::to_string(i) + " " + S(100000, 'x') + "\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\n";
        stream += "committer T <t@x> " + std::to_string(1600000000 + i) + " +0000\n";
        // The data length must be the exact number of bytes, newline included, or fast-import
        // would read the rest of the stream out of step.
        stream += "data " + std::to_string(message.size()) + "\n" + message;
        if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
        // From 6 on, each third commit gets a second parent: commit 6 has parents 5 and 3. Commit
        // 3 is left out because there is no mark 0.
        if (i % 3 == 0 && i > 3) stream += "merge :" + std::to_string(i - 3) + "\n";
        stream += "\n";
    }
    writeFile(repo / "import", stream);
    // fast-import writes objects and refs but not the index or the files; the reset brings both in
    // line with main.
    repo.run("git fast-import --quiet < import && rm import && git reset -q --hard main");
    GitRepository git(repo.path());

    // One layout serves all batches of the read, so that rows of a later batch continue the graph
    // of the earlier ones. It has to outlive the call.
    CommitGraph::Layout layout;
    std::vector<CommitNode> fed;
    std::vector<CommitGraphRow> rows;
    int batches = 0;
    HistoryFeed feed{&layout, [&](std::span<const CommitNode> commits, std::vector<CommitGraphRow> laid) {
                         ++batches;
                         EXPECT_EQ(laid.size(), commits.size());
                         fed.insert(fed.end(), commits.begin(), commits.end());
                         rows.insert(rows.end(), laid.begin(), laid.end());
                     }};
    std::vector<CommitNode> nodes;
    // The list is declared outside because the macro puts its statement into a scope of its own.
    ASSERT_NO_THROW(nodes = git.history(1000, std::nullopt, Scope::currentBranch(), std::nullopt, 0, std::nullopt,
                                        std::nullopt, std::nullopt, {}, {}, feed));
    ASSERT_EQ(nodes.size(), 180u);
    EXPECT_EQ(nodes.front().subject.substr(0, 4), "180 ");
    EXPECT_EQ(nodes.back().subject.substr(0, 2), "1 ");
    EXPECT_EQ(fed, nodes) << "the batches together are the list";
    EXPECT_EQ(rows, CommitGraph::layout(nodes)) << "rows laid out piece by piece are the rows of the whole";
    EXPECT_GT(batches, 1) << "handed over while git wrote";

    // A stop request during the read ends it.
    std::stop_source stop;
    // The stop is requested from inside the batch callback, so it arrives when the read is already
    // under way. The call must then throw and not return a partial list. A null layout is allowed
    // here.
    HistoryFeed stopping{nullptr, [&](std::span<const CommitNode>, std::vector<CommitGraphRow>) { stop.request_stop(); }};
    EXPECT_THROW(git.history(1000, std::nullopt, Scope::currentBranch(), std::nullopt, 0, std::nullopt, std::nullopt,
                             std::nullopt, {}, stop.get_token(), stopping),
                 CancelledError);
}

TEST(History, FollowsAFileAcrossARename) {
    HistoryRepo h;
    // With a path, an empty ref list still finds the file's commits. "local only" is missing
    // because it does not touch the file.
    EXPECT_EQ(subjects(h.git.history(50, S("b.txt"), Scope::refList({}))), (std::vector<S>{"second axb", "first a.b"}));
    auto revisions = h.git.fileHistory("b.txt", 10);
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].id, h.second);
    EXPECT_EQ(revisions[0].path, "b.txt");
    EXPECT_EQ(revisions[1].path, "a.txt");
    EXPECT_EQ(revisions[1].subject, "first a.b");
    EXPECT_EQ(revisions[1].author, "Tovak Test");
    EXPECT_GT(revisions[1].date, 1e9);

    TestRepo empty;
    GitRepository unborn(empty.path());
    // A repository without commits has no HEAD to resolve; all four reads must answer with an
    // empty list and not an error.
    EXPECT_TRUE(unborn.fileHistory("x", 10).empty());
    EXPECT_TRUE(unborn.history(10, S("x"), Scope::allBranches()).empty());
    EXPECT_TRUE(unborn.history(10, std::nullopt, Scope::currentBranch()).empty());
    EXPECT_TRUE(unborn.history(10, std::nullopt, Scope::allBranches()).empty());
}

TEST(CommitDetail, RootCommitAgainstTheEmptyTree) {
    for (const char* options : {"", "--object-format=sha256"}) {
        TestRepo repo(options);
        repo.write("a.txt", "a\n");
        repo.write("d/b.txt", "b\n");
        S root = repo.commitAll("\n\nroot  subject\n\nbody\n\n");
        GitRepository g(repo.path());
        CommitDetail d = g.commitDetail(root);
        EXPECT_EQ(d.id, root);
        EXPECT_EQ(d.message, "root  subject\n\nbody") << "line breaks trimmed, other white space kept";
        EXPECT_EQ(d.committer, "Tovak Test");
        EXPECT_GT(d.committerDate, 1e9);
        // The id of the empty tree depends on the object format, so git is asked for it in each
        // repository instead of comparing with a constant.
        S emptyTree = repo.run("git hash-object -t tree /dev/null");
        emptyTree.pop_back();
        EXPECT_EQ(d.comparisonBase, emptyTree) << options;
        EXPECT_FALSE(d.comparesCommits);
        EXPECT_EQ(d.files, (std::vector<CommitFileChange>{{"a.txt", "A"}, {"d/b.txt", "A"}}));
        EXPECT_FALSE(g.parent(root));

        FileDiff added = g.commitDiff(d, d.files[0]);
        EXPECT_FALSE(added.versions()->old);
        EXPECT_EQ(added.versions()->new_, FileVersion::object(root + ":a.txt"));
        EXPECT_EQ(added.fingerprint(), emptyTree + S("\0", 1) + root + S("\0", 1) + "a.txt");
        EXPECT_EQ(added.area(), ChangeArea::staged);
        EXPECT_FALSE(added.isPartialSupported());
        EXPECT_EQ(added.hunks().size(), 1u);
        CommitDetail compared = d;
        // With this flag set both sides are filled in, even for an added file, whose old side is
        // absent otherwise.
        compared.comparesCommits = true;
        FileDiff both = g.commitDiff(compared, d.files[0]);
        EXPECT_TRUE(both.versions()->old && both.versions()->new_);
        EXPECT_EQ(g.commitDiff(root.substr(0, 10), d.files[0]).rawPatch(), added.rawPatch());
    }
}

TEST(CommitDetail, DiffsFileTextsAndParents) {
    TestRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("gone.txt", "g\n");
    // The explicit length keeps the NUL, and a NUL near the start is what makes git treat a file
    // as binary.
    repo.write("bin.dat", S("\0\1", 2));
    repo.write("latin.txt", "caf\xe9\n");
    S first = repo.commitAll("first");
    // One commit covers three cases: a deletion, a pure mode change and a binary change. The
    // doubled backslashes leave the escapes for the shell's printf.
    repo.run("rm gone.txt && chmod +x a.txt && printf '\\0\\2' > bin.dat");
    S second = repo.commitAll("second");
    GitRepository g(repo.path());
    CommitDetail d = g.commitDetail(second.substr(0, 12));
    EXPECT_EQ(d.id, second);
    EXPECT_EQ(d.comparisonBase, first);
    std::map<S, S> status;
    for (const auto& c : d.files) status[c.path] = c.status;
    EXPECT_EQ(status, (std::map<S, S>{{"a.txt", "M"}, {"bin.dat", "M"}, {"gone.txt", "D"}}));
    // For a deleted file the old side is read from the parent commit and the new side is absent.
    EXPECT_EQ(g.commitDiff(second, CommitFileChange{"gone.txt", "D"}).versions(),
              (FileVersions{FileVersion::object(first + ":gone.txt"), std::nullopt}));
    EXPECT_EQ(g.commitDiff(d, CommitFileChange{"bin.dat", "M"}).notice(), "二进制文件，无法显示文本差异。");
    FileDiff mode = g.commitDiff(d, CommitFileChange{"a.txt", "M"});
    EXPECT_TRUE(mode.hunks().empty());
    EXPECT_EQ(mode.notice(), "没有文本差异（可能只是文件模式变化）。");

    EXPECT_EQ(g.fileText(first, "a.txt"), "a\n");
    EXPECT_FALSE(g.fileText(second, "gone.txt"));
    EXPECT_FALSE(g.fileText(first, "latin.txt")) << "not UTF-8";
    EXPECT_EQ(g.headFileText("a.txt"), "a\n");
    EXPECT_FALSE(g.headFileText("gone.txt"));
    EXPECT_EQ(g.parent(second), first);
    // A well-formed id that names no commit passes the format check and fails in git, so its error
    // kind differs from that of the malformed ids in the next test.
    EXPECT_EQ(errorKind([&] { g.commitDetail("0123456789abcdef0123"); }), TovakError::Kind::git);
}

TEST(CommitDetail, OutsideTextNeverReachesGitAsAnOption) {
    HistoryRepo h;
    auto& g = h.git;
    // Runs before the command log is set up, so nothing this call does can show in the log, which
    // must be empty after the loop.
    g.runner();
    TempDir out("opt-");
    // As an option this would make git write its output to the named file, so the file's absence
    // at the end shows that the text was not taken as one.
    const S option = "--output=" + (out / "written");
    LoggingGit log;
    {
        GitOverride use(log.path());
        // Just hexadecimal ids are accepted: HEAD is a valid name for git but is refused here,
        // like a leading dash, a stray letter, a blank or a colon.
        for (const S& id : {S(""), S("HEAD"), S("-n"), S("--all"), S("12g4"), S("abc def"), S("ab:c")}) {
            Failure failure = failureOf([&] { g.commitDetail(id); });
            EXPECT_EQ(failure.kind, TovakError::Kind::unsupported) << id;
            EXPECT_EQ(failure.message, "无效的提交编号。") << id;
            EXPECT_EQ(errorKind([&] { g.parent(id); }), TovakError::Kind::unsupported) << id;
            EXPECT_EQ(errorKind([&] { g.fileText(id, "b.txt"); }), TovakError::Kind::unsupported) << id;
            EXPECT_EQ(errorKind([&] { g.commitDiff(id, CommitFileChange{"b.txt", "M"}); }), TovakError::Kind::unsupported) << id;
        }
        // The ids are refused before git starts. Reading front() is fine in the message, as it is
        // evaluated just when the list is not empty.
        EXPECT_TRUE(log.commands().empty()) << log.commands().front();

        // Names from a hand-made overview and detail.
        BranchOverview hostile;
        BranchOverview::Ref ref;
        ref.ref = option;
        ref.commit = option;
        ref.upstream = option;
        hostile.refs = {ref};
        hostile.focus = {option};
        EXPECT_TRUE(g.history(5, std::nullopt, Scope::refList({option}), std::nullopt, 0, hostile).empty());
        // The unusable focus name is dropped and HEAD remains, which gives the three commits of
        // main. The ref list above has nothing left and is empty.
        EXPECT_EQ(g.history(5, std::nullopt, Scope::focus(), std::nullopt, 0, hostile).size(), 3u);
        EXPECT_TRUE(g.history(5, std::nullopt, Scope::allBranches(), std::nullopt, 0, hostile,
                              BranchOverview::Comparison{option, BranchOverview::Comparison::Side::local})
                        .empty());
        CommitDetail detail(h.second, "m", "c", 0, {});
        // The commit id stays valid, so the error must come from the check of the base.
        detail.comparisonBase = option;
        EXPECT_EQ(errorKind([&] { g.commitDiff(detail, CommitFileChange{"b.txt", "M"}); }), TovakError::Kind::unsupported);
        EXPECT_FALSE(g.bytes(FileVersion::object("-p:x"), 100));
    }
    // The history calls above may run git, so here the log need not be empty, but no command may
    // contain the option text.
    for (const S& c : log.commands()) EXPECT_FALSE(contains(c, "--output")) << c;
    EXPECT_FALSE(pathExists(out / "written"));
}

} // namespace
