// Restoring background terminals at start: the plan of each project's tabs, and a run against the
// built tovak-pty, before and after the service was killed.
#include "Tovak/terminal/TerminalRestore.h"
#include "Tovak/terminal/TerminalSession.h"
#include "TerminalFixtures.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

using Plan = TerminalRestore::CardPlan;
using Project = TerminalRestore::Project;

// Sets just what the planning tests need: the id for matching saved tabs and the root for sessions
// that no project claims.
PTYProtocol::Session session(Uuid id, std::string root) {
    PTYProtocol::Session s;
    s.id = id;
    s.projectRoot = std::move(root);
    s.shellPid = 1;
    return s;
}

TEST(RestorePlan, SavedTabsAttachToTheirSessionsAndExtraSessionsFollow) {
    Uuid x = Uuid::random(), y = Uuid::random();
    // Names, folders and session ids are matched by index, and shorter lists count as empty at the
    // end. Tab a gets src and session x; tab b has no folder and an empty id.
    Project p{"/p", false, std::nullopt, {"a", "b"}, {"src"}, {x.text(), ""}};
    // Session y is named by no tab, so it comes after the saved ones, without a name or folder but
    // attached.
    std::vector<Plan> plan = TerminalRestore::planProjectTerminals(p, {session(x, "/p"), session(y, "/p")}, true, false, false);
    EXPECT_EQ(plan, (std::vector<Plan>{{"a", "src", x, true}, {"b", "", std::nullopt, true}, {"", "", y, true}}));
    // Without keeping terminals running, a tab without a session gets a local shell.
    plan = TerminalRestore::planProjectTerminals(p, {session(x, "/p")}, false, false, false);
    EXPECT_EQ(plan, (std::vector<Plan>{{"a", "src", x, true}, {"b", "", std::nullopt, false}}));
    // Ids that are not UUIDs, or whose sessions are gone, mean a new shell.
    Project odd{"/p", false, std::nullopt, {"a"}, {}, {"not-a-uuid"}};
    EXPECT_EQ(TerminalRestore::planProjectTerminals(odd, {}, true, false, false),
              (std::vector<Plan>{{"a", "", std::nullopt, true}}));
    // A project whose last tab was closed: the saved lists are ignored, its sessions still come.
    EXPECT_EQ(TerminalRestore::planProjectTerminals(p, {session(x, "/p")}, true, true, false),
              (std::vector<Plan>{{"", "", x, true}}));
    // With neither tabs nor sessions the last flag alone decides: set, it yields one terminal;
    // unset, none.
    Project empty{"/q", false, std::nullopt, {}, {}, {}};
    EXPECT_EQ(TerminalRestore::planProjectTerminals(empty, {}, true, false, true).size(), 1u);
    EXPECT_TRUE(TerminalRestore::planProjectTerminals(empty, {}, true, false, false).empty());
}

TEST(RestorePlan, SessionsBelongToTheirOwnersThenToTheirRoots) {
    Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
    // Session a is named by both /one and /two. The open card b makes /two's saved ids irrelevant,
    // so a belongs to /one alone. The text junk is no id and is skipped, and the demo project owns
    // nothing although it names c.
    std::vector<Project> projects{
        {"/one", false, std::nullopt, {"t"}, {}, {a.text(), "junk"}},
        {"/two", false, std::vector<Uuid>{b}, {}, {}, {a.text()}}, // open cards win over saved ids
        {"/demo", true, std::nullopt, {}, {}, {c.text()}},
    };
    std::map<Uuid, std::string> owners = TerminalRestore::backgroundProjectPaths(projects);
    EXPECT_EQ(owners, (std::map<Uuid, std::string>{{a, "/one"}, {b, "/two"}}));
    // An owner beats the session's root: b goes to /two although its root is /one, and a to /one
    // although its root belongs to no project. Session d has no owner and goes by its root; c is
    // left out with the demo project.
    auto groups = TerminalRestore::groupSessionsByProject(
        {session(a, "/elsewhere"), session(b, "/one"), session(c, "/demo"), session(d, "/two")}, owners, projects);
    // Checked before the lookups below, since the index operator would add a missing group and
    // hide the fault.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups["/one"].size(), 1u);
    EXPECT_EQ(groups["/one"][0].id, a);
    ASSERT_EQ(groups["/two"].size(), 2u);
    EXPECT_EQ(groups["/two"][0].id, b);
    EXPECT_EQ(groups["/two"][1].id, d);
}

// Records what the restore asks of its host, but builds real terminal sessions from the plans, so
// the run against the service exercises actual attaching.
struct FakeHost : TerminalRestore::Host {
    bool keep = true;
    const TerminalService* service = nullptr;
    std::vector<Project> list;
    std::vector<std::string> errors;
    std::set<std::string> cleared;
    std::optional<bool> shares;
    std::map<std::string, std::vector<std::unique_ptr<TerminalSession>>> cards;
    // Empty until the restore reports a listing, which tells "no sessions" apart from "never
    // reported".
    std::optional<std::vector<PTYProtocol::Session>> known;

    bool keepTerminalsRunning() const override { return keep; }
    const TerminalService* terminalService() const override { return service; }
    std::vector<Project> projects() const override { return list; }
    void reportServiceError(std::exception_ptr e) override {
        try {
            // The pointer has to be rethrown to reach the message. Only standard exceptions are
            // recorded; another type would leave this method.
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors.push_back(x.what());
        }
    }
    // Erasing while answering makes the mark good for one question: a second call for the same
    // path returns false.
    bool takeTabsCleared(const std::string& path) override { return cleared.erase(path) > 0; }
    void setServiceSharesCoalition(bool s) override { shares = s; }
    void createProjectTerminals(const Project& project, const std::vector<Plan>& plan) override {
        auto& made = cards[project.rootPath];
        // A second plan for the same project replaces its sessions instead of adding to them.
        made.clear();
        for (const Plan& p : plan) {
            TerminalSession::Options o;
            o.root = project.rootPath;
            o.name = p.name;
            o.directory = p.directory;
            // A null service makes the session run a local shell, which is how a plan outside the
            // service is carried out.
            o.service = p.inService ? service : nullptr;
            o.id = p.attach;
            // A fixed shell and prompt keep the result independent of the settings of the user
            // running the tests.
            o.shell = std::vector<std::string>{"/bin/sh"};
            o.environment = {{"PS1", "$ "}};
            made.push_back(std::make_unique<TerminalSession>(o));
        }
    }
    void updateKnownBackgroundTerminals(const std::vector<PTYProtocol::Session>& s) override { known = s; }
};

TEST(Restore, RunsOnlyWhenKeptRunningWithAServiceAndARealProject) {
    test::ServiceFolder f;
    FakeHost host;
    TerminalRestore restore;
    // One restore object goes through all three attempts: the ones that do not qualify must leave
    // it unrestored, or the last could not run.
    host.keep = false;
    host.service = &f.service;
    restore.restoreBackgroundTerminals(host);
    EXPECT_FALSE(restore.restored());
    host.keep = true;
    // The demo project is the only one in the list, and it does not count as a reason to restore.
    host.list = {{"/demo", true, std::nullopt, {"a"}, {}, {}}};
    restore.restoreBackgroundTerminals(host);
    EXPECT_FALSE(restore.restored());
    host.list.clear(); // no projects at all: the listing runs and everything is an orphan
    restore.restoreBackgroundTerminals(host);
    EXPECT_TRUE(restore.restored());
    ASSERT_TRUE(host.known);
    EXPECT_TRUE(host.known->empty());
    EXPECT_EQ(f.service.endpoint().connect(), nullptr); // listing never starts the service
}

TEST(Restore, AListingFailureIsReportedAndTriedAgainLater) {
    test::TempDir folder("pty-");
    TerminalService s(folder.path(), std::nullopt);
    // Waits for the client's first frame and answers with a hello whose version the client
    // refuses, so the listing fails although the connection itself succeeds.
    test::FakeService old(s.endpoint(), [](PTYPeer& peer) {
        peer.next(std::chrono::seconds(2));
        peer.send(PTYProtocol::Frame::json(PTYProtocol::Kind::hello, PTYProtocol::Hello{2, 1}), std::chrono::seconds(1));
    });
    FakeHost host;
    host.service = &s;
    host.list = {{"/p", false, std::nullopt, {"a"}, {}, {}}};
    TerminalRestore restore;
    restore.restoreBackgroundTerminals(host);
    // Staying unrestored is what lets a later call try again. Neither cards nor known sessions are
    // passed on from the failed listing.
    EXPECT_FALSE(restore.restored());
    EXPECT_EQ(host.errors, std::vector<std::string>{"后台终端服务版本不兼容"});
    EXPECT_TRUE(host.cards.empty());
    EXPECT_FALSE(host.known);
}

TEST(Restore, SessionsLeftInTheServiceComeBackAsTabsAndAKilledServiceGivesNewShells) {
    test::ServiceFolder f;
    test::TempDir root("proj-");
    test::TempDir other("other-");
    const std::string p = root.path();
    // Starts a real shell in the service with no terminal session attached, as if left over from
    // an earlier run. EXPECT does not stop the test, so a failed open also throws from std::get
    // below.
    auto create = [&](const std::string& projectRoot) {
        PTYProtocol::Create c;
        c.id = Uuid::random();
        c.projectRoot = projectRoot;
        c.cwd = projectRoot;
        c.env = {{"PATH", "/usr/bin:/bin"}, {"PS1", "$ "}};
        c.argv = {"/bin/sh"};
        c.cols = 80;
        c.rows = 24;
        auto opened = f.service.openNow(c, false);
        EXPECT_TRUE(std::holds_alternative<TerminalService::Opened>(opened));
        return std::get<TerminalService::Opened>(opened).info;
    };
    // Two sessions share the project's root; the third names a folder that is in no project's
    // list.
    PTYProtocol::Session x = create(p), y = create(p), orphan = create("/gone/project");
    (void)orphan;

    FakeHost host;
    host.service = &f.service;
    // Only x is saved with a tab. Tab b gets a new shell and y an extra tab, which makes the three
    // cards below.
    host.list = {{p, false, std::nullopt, {"a", "b"}, {"", ""}, {x.id.text(), ""}},
                 {other.path(), false, std::nullopt, {}, {}, {}}};
    TerminalRestore restore;
    restore.restoreBackgroundTerminals(host);
    ASSERT_TRUE(restore.restored());
    ASSERT_EQ(host.cards.size(), 1u); // the other project has neither tabs nor sessions
    auto& cards = host.cards[p];
    ASSERT_EQ(cards.size(), 3u);
    // Sessions come up in their own time, so their ids and process ids are read only once all of
    // them are running.
    ASSERT_TRUE(test::eventually([&] {
        return std::all_of(cards.begin(), cards.end(), [](const auto& c) { return c->isRunning(); });
    }));
    EXPECT_EQ(cards[0]->id(), x.id);
    EXPECT_EQ(cards[0]->name(), "a");
    // The same process id as at creation shows that the card joined the old shell and did not
    // start another under the same id.
    EXPECT_EQ(cards[0]->backgroundPID(), x.shellPid);
    EXPECT_EQ(cards[1]->name(), "b");
    EXPECT_NE(cards[1]->id(), x.id);
    EXPECT_EQ(cards[2]->id(), y.id);
    ASSERT_TRUE(host.known);
    EXPECT_EQ(host.known->size(), 3u); // the orphan stays in the service, counted by the model
    restore.restoreBackgroundTerminals(host); // once per run
    // Building the cards again would have replaced them, so the running ones checked above must
    // still be there.
    EXPECT_EQ(host.cards[p].size(), 3u);

    // The cards let go of their sessions before the service goes down, so the second half starts
    // without any clients of the first.
    for (auto& c : cards) c->detach();
    cards.clear();
    f.service.shutdown(1, true);
    // Until the endpoint stops answering, the next restore could still list the old sessions.
    ASSERT_TRUE(test::eventually([&] { return f.service.endpoint().connect() == nullptr; }));

    FakeHost next;
    next.service = &f.service;
    // Both saved ids now name sessions that died with the service.
    next.list = {{p, false, std::nullopt, {"a", "b"}, {"", ""}, {x.id.text(), y.id.text()}}};
    // A new object is needed because the first has already restored and would return without doing
    // anything.
    TerminalRestore again;
    again.restoreBackgroundTerminals(next);
    ASSERT_TRUE(again.restored());
    auto& fresh = next.cards[p];
    ASSERT_EQ(fresh.size(), 2u);
    ASSERT_TRUE(test::eventually([&] {
        return std::all_of(fresh.begin(), fresh.end(), [](const auto& c) { return c->isRunning(); });
    }));
    EXPECT_NE(fresh[0]->id(), x.id); // the old shells are gone: new ones, same names
    EXPECT_EQ(fresh[0]->name(), "a");
    EXPECT_EQ(fresh[1]->name(), "b");
    // The listing answers again and holds just the two new shells, so they were started in a new
    // service; y's old session and the orphan are gone.
    EXPECT_EQ(f.service.listSessions().sessions.size(), 2u);
}

} // namespace
} // namespace tovak
