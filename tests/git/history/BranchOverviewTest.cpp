/*
 * Checks how a listing of refs becomes an overview: which refs are kept, how each is split into
 * remote and branch, and which few get the focus. Most tests build the listing by hand with line()
 * and localRef() and pass it to composeBranchOverview together with the remotes' names and the
 * current ref. The later tests run branchOverview on real repositories, so that the listing comes
 * from git. The focus is made of the current branch, its upstream and a default branch, in that
 * order, without refs that are not listed.
 */
#include "tests/git/history/HistoryTestSupport.h"

#include "TovakCore/base/Executor.h"

using namespace tovak;
using namespace tovak::test;

namespace {

// Joins the fields with NUL bytes and ends the record with a line break, so empty fields keep
// their place.
std::string line(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\0';
        out += fields[i];
    }
    return out + "\n";
}

// The seven fields are the ref, its object, the commit behind a tag object, the date, the
// upstream, the track text and the target of a symbolic ref.
std::string localRef(const std::string& name, const std::string& upstream = "", const std::string& track = "") {
    return line({"refs/heads/" + name, "c-" + name, "", "100", upstream, track, ""});
}

TEST(BranchOverview, UpstreamTrackTable) {
    struct Case {
        const char* track;
        UpstreamTrack expected;
    };
    // No text means level with the upstream, 0 and 0, while "gone" leaves both counts absent. A
    // count that is no number, or that overflows 64 bits like the one with twenty nines, is read
    // as 0.
    for (const Case& c : std::vector<Case>{
             {"ahead 3, behind 2", {3, 2, false}},
             {"ahead 7", {7, 0, false}},
             {"behind 5", {0, 5, false}},
             {"", {0, 0, false}},
             {"gone", {std::nullopt, std::nullopt, true}},
             {"ahead x, behind 99999999999999999999", {0, 0, false}},
             {"ahead +4", {4, 0, false}},
         }) {
        EXPECT_EQ(parseUpstreamTrack(c.track), c.expected) << c.track;
    }
}

TEST(BranchOverview, RefsFromTheListing) {
    // Four records must be dropped: the remote's symbolic HEAD, a ref of a remote that is not
    // configured, one with too few fields and one outside heads, remotes and tags. The malformed
    // one has an explicit length of 15 so that its NUL survives.
    std::string listing = localRef("topic", "refs/remotes/up/topic", "ahead 1") +
                          line({"refs/heads/sym", "c-sym", "", "x", "", "", "refs/heads/topic"}) +
                          line({"refs/remotes/up/HEAD", "c-up", "", "1", "", "", "refs/remotes/up/main"}) +
                          line({"refs/remotes/up/main", "c-up-main", "", "1.5", "", "", ""}) +
                          line({"refs/remotes/up/mirror/x", "c-x", "", "1", "", "", ""}) +
                          line({"refs/remotes/gone/y", "c-y", "", "1", "", "", ""}) +
                          line({"refs/tags/v1", "tag-object", "c-tagged", "3", "", "", ""}) +
                          line({"refs/tags/v2", "c-light", "", "3", "", "", ""}) + std::string("malformed\0line\n", 15) + line({"refs/notes/x", "n", "", "1", "", "", ""});
    // One remote's name is the start of the other's, so "up/mirror/x" could be branch "mirror/x"
    // of "up". The longer name has to win, which gives branch "x" of "up/mirror".
    BranchOverview overview = composeBranchOverview(listing, {"up", "up/mirror"}, std::string("refs/heads/topic"));
    std::vector<std::string> names;
    for (const auto& r : overview.refs) names.push_back(r.ref);
    EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/topic", "refs/heads/sym", "refs/remotes/up/main",
                                               "refs/remotes/up/mirror/x", "refs/tags/v1", "refs/tags/v2"}));
    const auto* mirror = overview.ref("refs/remotes/up/mirror/x");
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->remote, "up/mirror");
    EXPECT_EQ(mirror->branch, "x");
    EXPECT_EQ(refDisplayName(*mirror), "up/mirror/x");
    const auto* upMain = overview.ref("refs/remotes/up/main");
    EXPECT_EQ(upMain->remote, "up");
    EXPECT_EQ(upMain->date, 1.5);
    // A remote branch has no counts at all, whereas the local branch sym, with an empty track
    // text, has 0.
    EXPECT_FALSE(upMain->ahead);
    // The date field of this record is "x", which is read as 0 and does not drop the ref.
    EXPECT_EQ(overview.ref("refs/heads/sym")->date, 0);
    EXPECT_EQ(overview.ref("refs/heads/sym")->ahead, 0);
    // An annotated tag has an object of its own, so the commit comes from the third field. The
    // lightweight tag leaves that field empty and the second one is used.
    EXPECT_EQ(overview.ref("refs/tags/v1")->commit, "c-tagged");
    EXPECT_EQ(overview.ref("refs/tags/v2")->commit, "c-light");
    EXPECT_EQ(overview.ref("refs/heads/topic")->ahead, 1);
    EXPECT_EQ(overview.current, "refs/heads/topic");
    // The upstream up/topic is not listed, so the default branch of up comes as the fallback.
    EXPECT_EQ(overview.focus, (std::vector<std::string>{"refs/heads/topic", "refs/remotes/up/main"}));

    // The names have the form of git's log decorations, where "tag: " marks a tag. The result
    // points to the entry in overview.refs, so it is usable just as long as the overview is.
    EXPECT_EQ(decoratedRef(overview, "tag: v1"), overview.ref("refs/tags/v1"));
    EXPECT_EQ(decoratedRef(overview, "up/main"), overview.ref("refs/remotes/up/main"));
    EXPECT_EQ(decoratedRef(overview, "topic"), overview.ref("refs/heads/topic"));
    EXPECT_FALSE(decoratedRef(overview, "nothing"));
}

TEST(BranchOverview, FocusRules) {
    struct Case {
        const char* name;
        std::string listing;
        std::vector<std::string> remotes;
        std::optional<std::string> current;
        std::vector<std::string> focus;
    };
    // The symbolic HEAD record is not listed as a ref itself; its target tells which branch is the
    // default of origin.
    const std::string originDefault = line({"refs/remotes/origin/HEAD", "x", "", "1", "", "", "refs/remotes/origin/main"}) +
                                      line({"refs/remotes/origin/main", "m", "", "1", "", "", ""});
    // The order of the listing must not decide: main wins although master comes first, and fork
    // wins over upstream although it is listed later. An unborn branch is named as current but has
    // no record, so it gets no focus.
    const std::vector<Case> cases = {
        {"topic, its upstream and the remote's default",
         localRef("topic", "refs/remotes/origin/topic") + originDefault + line({"refs/remotes/origin/topic", "t", "", "1", "", "", ""}),
         {"origin"},
         "refs/heads/topic",
         {"refs/heads/topic", "refs/remotes/origin/topic", "refs/remotes/origin/main"}},
        {"detached: only the fallback", localRef("main") + originDefault, {"origin"}, std::nullopt, {"refs/remotes/origin/main"}},
        {"no remotes: master as the fallback", localRef("master") + localRef("topic"), {}, "refs/heads/topic",
         {"refs/heads/topic", "refs/heads/master"}},
        {"main before master", localRef("master") + localRef("main") + localRef("topic"), {}, "refs/heads/topic",
         {"refs/heads/topic", "refs/heads/main"}},
        {"defaults of other remotes: the first name in text order",
         line({"refs/remotes/upstream/HEAD", "x", "", "1", "", "", "refs/remotes/upstream/main"}) +
             line({"refs/remotes/upstream/main", "u", "", "1", "", "", ""}) +
             line({"refs/remotes/fork/HEAD", "x", "", "1", "", "", "refs/remotes/fork/dev"}) +
             line({"refs/remotes/fork/dev", "f", "", "1", "", "", ""}) + localRef("topic"),
         {"upstream", "fork"},
         "refs/heads/topic",
         {"refs/heads/topic", "refs/remotes/fork/dev"}},
        {"unborn HEAD names no listed ref", "", {}, "refs/heads/main", {}},
    };
    for (const auto& c : cases) {
        BranchOverview overview = composeBranchOverview(c.listing, c.remotes, c.current);
        EXPECT_EQ(overview.focus, c.focus) << c.name;
    }
}

TEST(BranchOverview, RealRepositories) {
    TestRepo remote("--bare");
    TestRepo repo;
    GitRepository git(repo.path());
    {
        BranchOverview unborn = git.branchOverview();
        EXPECT_TRUE(unborn.refs.empty());
        // HEAD already names a branch here, but without a commit that branch does not exist, and
        // no current ref is reported.
        EXPECT_FALSE(unborn.current);
        EXPECT_TRUE(unborn.focus.empty());
    }
    repo.write("a.txt", "1\n");
    repo.commitAll("first");
    repo.git({"remote", "add", "up", remote.path()});
    repo.git({"remote", "add", "up/mirror", remote.path()});
    // The second branch on the remote exists to be deleted later, once side tracks it.
    repo.git({"push", "-q", "up", "main", "main:gone"});
    repo.git({"fetch", "-q", "up"});
    // Writes the symbolic refs/remotes/up/HEAD, from which the default branch of up is read.
    repo.git({"remote", "set-head", "up", "main"});
    repo.git({"branch", "-q", "--set-upstream-to=up/main"});
    repo.git({"branch", "-q", "--track", "side", "up/gone"});
    // Made before the second commit, so the tag stands for main~1 when it is checked below.
    repo.git({"tag", "-a", "-m", "note", "v1"});
    repo.write("a.txt", "2\n");
    repo.commitAll("second");
    remote.git({"branch", "-D", "gone"});
    // Pruning removes the tracking ref, while the configuration of side still names it. That is
    // the state reported as a gone upstream.
    repo.git({"fetch", "-q", "--prune", "up"});
    repo.git({"fetch", "-q", "up/mirror"});

    BranchOverview overview = git.branchOverview();
    const auto* mainRef = overview.ref("refs/heads/main");
    ASSERT_TRUE(mainRef);
    EXPECT_EQ(mainRef->upstream, "refs/remotes/up/main");
    EXPECT_EQ(mainRef->ahead, 1);
    EXPECT_EQ(mainRef->behind, 0);
    const auto* side = overview.ref("refs/heads/side");
    ASSERT_TRUE(side);
    EXPECT_TRUE(side->upstreamGone);
    EXPECT_FALSE(side->ahead);
    ASSERT_TRUE(overview.ref("refs/remotes/up/mirror/main"));
    EXPECT_EQ(overview.ref("refs/remotes/up/mirror/main")->remote, "up/mirror");
    ASSERT_TRUE(overview.ref("refs/remotes/up/main"));
    EXPECT_EQ(overview.ref("refs/remotes/up/main")->remote, "up");
    ASSERT_TRUE(overview.ref("refs/tags/v1"));
    EXPECT_FALSE(overview.ref("refs/remotes/up/HEAD"));
    // The tag is annotated, so this shows that the commit is given and not the tag object. Cutting
    // at 40 characters drops the line break after the id.
    EXPECT_EQ(overview.ref("refs/tags/v1")->commit, repo.git({"rev-parse", "main~1"}).substr(0, 40));
    // up/main is both the upstream of main and the default of its remote, and is listed once.
    EXPECT_EQ(overview.focus, (std::vector<std::string>{"refs/heads/main", "refs/remotes/up/main"}));

    repo.git({"checkout", "-q", "--detach"});
    BranchOverview detached = git.branchOverview();
    EXPECT_FALSE(detached.current);
    EXPECT_EQ(detached.focus, (std::vector<std::string>{"refs/remotes/up/main"}));

    repo.git({"checkout", "-q", "side"});
    BranchOverview gone = git.branchOverview();
    EXPECT_EQ(gone.current, "refs/heads/side");
    // The gone upstream is not listed; the fallback gives up's default branch.
    EXPECT_EQ(gone.focus, (std::vector<std::string>{"refs/heads/side", "refs/remotes/up/main"}));
    // Comparing side with its upstream needs both refs, and the upstream is gone. The next two
    // lines show that main can be compared although it is not checked out, and that a tag cannot.
    BranchOverview::Comparison comparison{"refs/heads/side", BranchOverview::Comparison::Side::local};
    EXPECT_FALSE(comparison.branches(gone));
    EXPECT_TRUE((BranchOverview::Comparison{"refs/heads/main", BranchOverview::Comparison::Side::upstream}.branches(gone)));
    EXPECT_FALSE((BranchOverview::Comparison{"refs/tags/v1", BranchOverview::Comparison::Side::local}.branches(gone)));
}

TEST(BranchOverview, CancelledBeforeTheRead) {
    TestRepo repo;
    GitRepository git(repo.path());
    std::stop_source source;
    // The stop is requested before the call. Without it this empty repository would give an empty
    // overview, so the exception is what tells a cancelled read from an empty result.
    source.request_stop();
    EXPECT_THROW(git.branchOverview(source.get_token()), CancelledError);
}

} // namespace
