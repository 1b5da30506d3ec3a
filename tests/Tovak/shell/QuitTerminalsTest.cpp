// The quit flow over the program's terminal model and the built background terminal service:
// with terminals kept running the shells survive the quit in the service; without, the service
// is asked to end the shells it still has and exit, and the cards close.
#include "tests/Tovak/support/ModelHarness.h"

#include "Tovak/model/TovakModel.h"
#include "Tovak/shell/Intake.h"
#include "Tovak/shell/QuitFlow.h"
#include "Tovak/shell/views/ModelShellHost.h"
#include "Tovak/terminal/ProjectTerminal.h"
#include "Tovak/terminal/TerminalModel.h"
#include "Tovak/terminal/TerminalService.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tovak {
namespace {

struct QuitWithTerminals {
    test::TempDir folder{"pty-"};
    TerminalService service{folder.path(), TOVAK_BIN_DIR "/tovak-pty"};
    test::ModelHarness harness;
    test::TestRepo repo;
    std::unique_ptr<TovakModel> model = harness.makeModel(false, false);
    std::unique_ptr<TerminalModel> terminals;
    Intake intake;
    std::unique_ptr<ModelShellHost> host;

    explicit QuitWithTerminals(bool keepRunning) {
        repo.write("a.txt", "a\n");
        repo.commitAll("first");
        model->settings.keepTerminalsRunning = keepRunning;
        harness.open(*model, repo.path());
        terminals = std::make_unique<TerminalModel>(
            *model, TerminalModel::Options{&service, nullptr, std::vector<std::string>{"/bin/sh"}});
        host = std::make_unique<ModelShellHost>(*model, intake, false);
        host->setTerminals(terminals.get());
    }
    ~QuitWithTerminals() {
        host.reset();
        terminals.reset();
        try {
            service.queue().run([this] { service.shutdown(PTYProtocol::version, true); });
        } catch (...) {
        }
    }
    // A new tab with its shell running: in the service while terminals keep running, else local.
    std::shared_ptr<ProjectTerminal> openCard() {
        terminals->newTerminalTab();
        auto card = ProjectTerminal::of(model->settings.terminalSession.get());
        if (!card) return nullptr;
        const bool inService = model->settings.keepTerminalsRunning;
        if (!QTest::qWaitFor([&] { return card->session().isRunning() && card->backgroundID.has_value() == inService; },
                             10000))
            return nullptr;
        return card;
    }
    // A shell left in the service by an earlier run.
    void leaveShellInService() {
        PTYProtocol::Create create;
        create.id = Uuid::random();
        create.projectRoot = repo.path();
        create.cwd = "/";
        create.env = {{"PATH", "/usr/bin:/bin"}};
        create.argv = {"/bin/sh"};
        create.cols = 80;
        create.rows = 24;
        service.queue().run([&] { service.openNow(create, false); });
    }
    size_t serviceSessions() {
        return service.queue().run([this] { return service.listSessions().sessions.size(); });
    }
};

TEST(QuitFlowTerminals, KeptTerminalsLiveOnInTheServiceAndOthersEndWithIt) {
    {
        QuitWithTerminals kept(true);
        auto card = kept.openCard();
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(kept.serviceSessions(), 1u);
        EXPECT_TRUE(QuitFlow::prepareToQuit(*kept.host));
        EXPECT_EQ(kept.serviceSessions(), 1u) << "the shell is re-attached at the next start";
        EXPECT_NE(kept.service.endpoint().connect(), nullptr);
    }
    {
        QuitWithTerminals ended(false);
        ended.leaveShellInService();
        ASSERT_EQ(ended.serviceSessions(), 1u);
        auto card = ended.openCard();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(QuitFlow::prepareToQuit(*ended.host));
        EXPECT_FALSE(card->session().isRunning());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.service.endpoint().connect() == nullptr; }, 10000))
            << "the service ended its shells and went away";
    }
}

} // namespace
} // namespace tovak
