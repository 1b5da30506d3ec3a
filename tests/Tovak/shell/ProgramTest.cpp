// The built program as a child process on the offscreen platform, in a sandbox of its own: its
// home, configuration and runtime folders are temporary, so nothing of the user's is touched. A
// termination signal is an ordinary quit request, which is how these tests end it.
#include "tests/support/TestSupport.h"

#include "Tovak/shell/SnapshotCache.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>

namespace tovak {
namespace {

namespace fs = std::filesystem;

class ProgramRun {
public:
    explicit ProgramRun(const test::TempDir& sandbox) : sandbox_(sandbox) {
        for (const char* folder : {"home", "config", "runtime"}) {
            fs::create_directories(sandbox_ / folder);
            ::chmod((sandbox_ / folder).c_str(), 0700);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(sandbox_ / "home"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(sandbox_ / "config"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(sandbox_ / "runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QString::fromStdString(sandbox_.path()));
    }
    ~ProgramRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments) {
        process_.start(TOVAK_PROGRAM, arguments);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }
    // Waits on the child until `condition` holds or it ends; false on its end or after 30 s.
    bool waitFor(const std::function<bool()>& condition) {
        for (int round = 0; round < 600; ++round) {
            if (condition()) return true;
            if (process_.waitForFinished(50)) return condition();
        }
        return false;
    }
    // Asks the program to quit as the desktop does at log-out, and waits for its end. A quit
    // refused while an operation runs (the demo's set-up) is asked again, as a user would.
    int terminate() {
        for (int round = 0; round < 150 && process_.state() != QProcess::NotRunning; ++round) {
            ::kill(pid_t(process_.processId()), SIGTERM);
            process_.waitForFinished(200);
        }
        EXPECT_EQ(process_.state(), QProcess::NotRunning);
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    std::string standardError() { return process_.readAllStandardError().toStdString(); }

private:
    const test::TempDir& sandbox_;
    QProcess process_;
};

bool exists(const std::string& path) { return fs::exists(path); }

std::string privateFolder(const test::TempDir& sandbox, const std::string& name) {
    std::string folder = sandbox / name;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

TEST(Program, RestoresTheSelectedProjectFromItsWorkspaceFileAndWritesTheStateOnQuit) {
    test::TempDir sandbox;
    test::TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    repo.write("a.txt", "two\n");
    const std::string root = fs::canonical(repo.path()).string();
    const std::string settings = privateFolder(sandbox, "settings");
    const std::string file = settings + "/workspace.json";
    test::writeFile(file, "{\"version\":1,\"projects\":[{\"rootPath\":\"" + root + "\",\"name\":\"repo\"}],"
                          "\"selectedProjectPath\":\"" + root + "\"}");

    ProgramRun run(sandbox);
    // A relative path is taken against the working folder.
    run.start({"--workspace-file", "settings/workspace.json"});
    // The window's start-up reopened the project: its snapshot reached the start-up cache.
    const std::string cached = SnapshotCache::fileURL(root, settings + "/snapshot");
    ASSERT_TRUE(run.waitFor([&] { return exists(cached); })) << run.standardError();
    EXPECT_EQ(run.terminate(), 0) << run.standardError();

    const std::string saved = test::readFile(file);
    EXPECT_NE(saved.find("\"selectedProjectPath\" : \"" + root + "\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"lastContent\""), std::string::npos) << saved;
    EXPECT_TRUE(SnapshotCache::load(root, settings).has_value());
    // Nothing went to the user's own settings folder.
    EXPECT_FALSE(exists(sandbox / "config/Tovak"));
}

// The launch marks of a performance log: name to milliseconds since the process started.
std::map<std::string, double> launchMarks(const std::string& log) {
    std::map<std::string, double> marks;
    std::istringstream lines(exists(log) ? test::readFile(log) : std::string());
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || line.rfind("launch.", 0) != 0) continue;
        marks[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
    }
    return marks;
}

TEST(Program, PaintsItsWindowThenTheSelectedRepositoryAndLogsBothFrames) {
    test::TempDir sandbox;
    test::TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    const std::string root = fs::canonical(repo.path()).string();
    const std::string settings = privateFolder(sandbox, "settings");
    test::writeFile(settings + "/workspace.json",
                    "{\"version\":1,\"projects\":[{\"rootPath\":\"" + root + "\",\"name\":\"repo\"}],"
                    "\"selectedProjectPath\":\"" + root + "\"}");
    const std::string log = sandbox / "perf.log";

    ProgramRun run(sandbox);
    run.start({"--workspace-file", "settings/workspace.json", "--perf-log", QString::fromStdString(log)});
    ASSERT_TRUE(run.waitFor([&] { return launchMarks(log).count("launch.repoFrame") > 0; })) << run.standardError();
    const auto marks = launchMarks(log);
    ASSERT_TRUE(marks.count("launch.firstFrame"));
    ASSERT_TRUE(marks.count("launch.repoLoaded"));
    EXPECT_LE(marks.at("launch.modelInit"), marks.at("launch.firstFrame"));
    // The repository's frame comes after the snapshot was installed, not before.
    EXPECT_LE(marks.at("launch.repoLoaded"), marks.at("launch.repoFrame"));
    EXPECT_EQ(run.terminate(), 0) << run.standardError();
}

TEST(Program, ADemoRunKeepsItsSettingsInAFreshTemporaryFolder) {
    test::TempDir sandbox;
    ProgramRun run(sandbox);
    run.start({"--demo", "--workspace-file"});
    std::string demoFolder;
    auto socketShows = [&] {
        for (const auto& entry : fs::directory_iterator(sandbox / "runtime")) {
            if (entry.path().filename().string().rfind("Tovak-Settings-", 0) == 0 &&
                exists(entry.path().string() + "/run/app.lock")) {
                demoFolder = entry.path().string();
                return true;
            }
        }
        return false;
    };
    // The instance lock shows the program is up in that folder.
    ASSERT_TRUE(run.waitFor(socketShows)) << run.standardError();
    // The demo repository is built and opened as the demo project.
    const std::string file = demoFolder + "/workspace.json";
    EXPECT_TRUE(run.waitFor([&] { return exists(file) && test::readFile(file).find("\"isDemo\" : true") != std::string::npos; }))
        << run.standardError();
    EXPECT_EQ(run.terminate(), 0) << run.standardError();
    EXPECT_TRUE(exists(demoFolder + "/workspace.json"));
    EXPECT_FALSE(exists(sandbox / "config/Tovak"));
    EXPECT_FALSE(exists(sandbox / "home/.config/Tovak"));
}

TEST(Program, QuittingWithAnUnreadableConfigurationReportsTheFailureEndsAndLeavesTheFileAsItWas) {
    test::TempDir sandbox;
    const std::string settings = privateFolder(sandbox, "settings");
    const std::string file = settings + "/workspace.json";
    const std::string damaged = "{\"version\":1,\"projects\":[{\"rootPath\":42}]";
    test::writeFile(file, damaged);
    ::chmod(file.c_str(), 0600);

    ProgramRun run(sandbox);
    run.start({"--workspace-file", QString::fromStdString(file)});
    ASSERT_TRUE(run.waitFor([&] { return exists(settings + "/run/app.lock"); })) << run.standardError();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.standardError().find("退出 Tovak 失败"), std::string::npos);
    EXPECT_EQ(test::readFile(file), damaged);
}

} // namespace
} // namespace tovak
