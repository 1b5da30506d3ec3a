// The agent transcript on long sessions: a conversation of 5,000 updates (streamed text chunks,
// tool calls with diffs) shown in the painted view. Measured: one more update folded into the
// session and painted (main-thread time; target under 4 ms), and opening the saved session — reading
// its file, restoring the session and painting it (target under 100 ms).
#include "Tovak/agents/ACPAgentSession.h"
#include "Tovak/agents/SavedAgentSession.h"
#include "Tovak/agents/views/AgentTranscriptView.h"

#include "TovakCore/base/FileIO.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace tovak;

// Every fourth index gives a completed edit with a diff, the other three a text chunk. Index 103
// leaves 3 when divided by 4, so it becomes "call-103" on src/file6.ts (103 % 97 = 6). The id
// comes from the index, so distinct indexes never share a tool call.
Json update(size_t i, const std::string& root) {
    if (i % 4 == 3) {
        std::string id = "call-" + std::to_string(i);
        return Json::object(
            {{"sessionUpdate", "tool_call"}, {"toolCallId", id}, {"title", "Edit src/file" + std::to_string(i % 97) + ".ts"},
             {"kind", "edit"}, {"status", "completed"},
             {"content", Json::array({Json::object({{"type", "diff"}, {"path", root + "/src/file.ts"},
                                                    {"oldText", "let a = 1;\nlet b = 2;\nlet c = 3;\n"},
                                                    {"newText", "let a = 1;\nlet b = 20;\nlet c = 3;\nlet d = 4;\n"}})})},
             {"locations", Json::array({Json::object({{"path", root + "/src/file" + std::to_string(i % 97) + ".ts"}})})}});
    }
    // The text mixes multi-byte characters, a code span and bold markup, and its trailing space
    // keeps joined chunks apart.
    return Json::object({{"sessionUpdate", "agent_message_chunk"},
                         {"content", Json::object({{"type", "text"},
                                                   {"text", "第 " + std::to_string(i) + " 段：把 `parse()` 的调用改成新的签名，"
                                                            "再检查 **所有** 调用点。 "}})}});
}

// Members initialise in declaration order, and each path is built from the one above it, so `dir`
// has to stay first.
struct Fixture {
    TemporaryDirectory dir{"agent-sessions-bench-"};
    std::string root = joinPath(dir.path(), "project");
    std::string gitDir = joinPath(root, ".git");
    ACPAgentSession::Setup setup() {
        return {AgentKind::claude, root, gitDir, 1766100000, nullptr, false, joinPath(dir.path(), "settings")};
    }
};

void BM_AppendOneUpdateToAPaintedTranscript(benchmark::State& state) {
    Fixture f;
    ACPAgentSession session(f.setup());
    for (size_t i = 0; i < 5000; ++i) session.receive(update(i, f.root));
    AgentTranscriptView view;
    view.resize(900, 700);
    // The view gets a raw pointer. It is declared after the session and so is destroyed before it.
    view.setSession(&session);
    view.show();
    // Handles the events queued by showing the window now, so that the first timed round does not
    // pay for them.
    QApplication::processEvents();
    // Continues after the 5,000 preloaded updates so that tool call ids stay unique; the
    // transcript keeps growing while the loop runs.
    size_t i = 5000;
    for (auto _ : state) {
        session.receive(update(i++, f.root));
        // repaint() paints before it returns, whereas update() would only queue the work and leave
        // it out of the measured time.
        view.viewport()->repaint();
    }
    state.counters["entries"] = double(session.transcript().entries.size());
}
BENCHMARK(BM_AppendOneUpdateToAPaintedTranscript)->Unit(benchmark::kMillisecond);

void BM_OpenTheSavedSession(benchmark::State& state) {
    Fixture f;
    {
        // This session exists only to produce the saved file and is gone before timing starts.
        ACPAgentSession session(f.setup());
        for (size_t i = 0; i < 5000; ++i) session.receive(update(i, f.root));
        SavedAgentSession::write({AgentKind::claude, 1766100000, session.transcript(), std::string("s"), std::nullopt},
                                 f.gitDir);
    }
    AgentTranscriptView view;
    view.resize(900, 700);
    view.show();
    for (auto _ : state) {
        auto record = SavedAgentSession::readNewest(f.gitDir);
        auto session = std::make_unique<ACPAgentSession>(f.setup());
        // Moving the transcript out is fine because each round reads a new record.
        session->restore(std::move(record->transcript), record->sessionId, record->title);
        view.setSession(session.get());
        view.viewport()->repaint();
        // Teardown is not timed. The view must let go of the session before reset() destroys it.
        state.PauseTiming();
        view.setSession(nullptr);
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTheSavedSession)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt chooses its platform when the application is constructed, so the variable is set first.
    // The benchmarks create widgets, which need this object to exist.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
