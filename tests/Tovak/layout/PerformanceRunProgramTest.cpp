// The built program started with "--perf-log" and "--perf-run" over a workspace of two real
// repositories, on the offscreen platform: the run switches to the other project, opens the
// all-changes page and the history, each timed to the window's next drawn frame, goes back, and
// then the program ends by itself with the lines in the log.
#include "tests/support/TestSupport.h"

#include "TovakCore/base/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace tovak {
namespace {

namespace fs = std::filesystem;

TEST(PerformanceRunProgram, WritesTheSwitchAndTheTracedPagesThenQuits) {
    test::TempDir sandbox;
    test::TestRepo first;
    test::TestRepo second;
    std::string roots[2];
    int i = 0;
    for (test::TestRepo* repo : {&first, &second}) {
        repo->write("a.txt", "one\n");
        repo->commitAll("first");
        repo->write("a.txt", "two\n");
        roots[i++] = fs::canonical(repo->path()).string();
    }
    const std::string settings = sandbox / "settings";
    fs::create_directories(settings);
    ::chmod(settings.c_str(), 0700);
    test::writeFile(settings + "/workspace.json",
                    "{\"version\":1,\"projects\":[{\"rootPath\":\"" + roots[0] + "\",\"name\":\"first\"},"
                    "{\"rootPath\":\"" + roots[1] + "\",\"name\":\"second\"}],"
                    "\"selectedProjectPath\":\"" + roots[0] + "\"}");
    const std::string log = sandbox / "perf.log";

    const test::ShellResult run =
        test::sh("QT_QPA_PLATFORM=offscreen timeout 60 " + test::quote(TOVAK_PROGRAM) + " --workspace-file " +
                     test::quote(settings + "/workspace.json") + " --perf-log " + test::quote(log) + " --perf-run",
                 sandbox.path());
    ASSERT_EQ(run.status, 0) << run.err;

    std::set<std::string> names;
    for (const std::string& line : splitNonEmpty(test::readFile(log), '\n')) {
        const auto fields = split(line, '\t');
        ASSERT_EQ(fields.size(), 3u) << line;  // name, milliseconds, detail
        names.insert(fields[0]);
    }
    for (const char* expected : {"project.switch.begin", "switch.largeProject",
                                 "switch.largeProject.stall", "allChanges.open.phase.frameQueue", "allChanges.open",
                                 "allChanges.stall", "history.open.phase.toPublish", "history.open"})
        EXPECT_TRUE(names.count(expected)) << expected << "\n" << test::readFile(log);
    EXPECT_FALSE(names.count("error")) << test::readFile(log);
    // The run went back to the project it started on before the program saved and quit.
    const std::string saved = test::readFile(settings + "/workspace.json");
    EXPECT_NE(saved.find("\"selectedProjectPath\" : \"" + roots[0] + "\""), std::string::npos) << saved;
}

} // namespace
} // namespace tovak
