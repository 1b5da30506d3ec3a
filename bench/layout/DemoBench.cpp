// Building the demo repository against the same git commands and files run from a shell script,
// both in one private folder under the user's temporary folder. Target: within 1.5x of the script.
//
//   build/bench/demo_bench [rounds=5]
#include "bench/BenchSupport.h"
#include "Tovak/layout/DemoContents.h"
#include "Tovak/layout/DemoRepository.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Uuid.h"

#include <csignal>
#include <cstdio>
#include <string>

using namespace tovak;
using namespace tovak::bench;

namespace {

// The quoted marker makes the here-document literal, so `$` and backquotes in `content` reach the
// file unexpanded. `content` must end with a newline, because the marker follows it directly and
// has to stand alone on its line. `path` must hold no single quote.
std::string write(const std::string& path, const std::string& content) {
    // The length varies the marker: 120 bytes of content give DEMO_EOF_120. A content line equal
    // to it would end the document early.
    std::string marker = "DEMO_EOF_" + std::to_string(content.size());
    return "mkdir -p \"$(dirname '" + path + "')\"\ncat > '" + path + "' <<'" + marker + "'\n" + content + marker + "\n";
}

std::string script() {
    namespace c = demo_contents;
    // `set -e` stops at the first failing command, and `mkdir` without `-p` fails if `$1` already
    // exists, so each run needs a new base path. The exports keep the user's own git settings out.
    std::string s = "set -e\nbase=\"$1\"\nmkdir -m 700 \"$base\"\nmkdir -p \"$base/repository\" \"$base/home\"\ncd \"$base/repository\"\n"
                    "export HOME=\"$base/home\" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null\n"
                    "export GIT_AUTHOR_NAME='Demo User' GIT_AUTHOR_EMAIL=demo@tovak.invalid GIT_COMMITTER_NAME='Demo User' "
                    "GIT_COMMITTER_EMAIL=demo@tovak.invalid\n"
                    "git init -q -b main\ngit config core.hooksPath /dev/null\n";
    s += write("Sources/Greeting.swift", c::greetingSwift(false)) + write("README.md", c::readme(1));
    // These paths go unquoted into `git add`, so none may contain a space.
    std::string paths = "README.md Sources/Greeting.swift";
    for (const auto& [path, content] : DemoRepository::sampleFiles()) {
        s += write(path, content);
        paths += " " + path;
    }
    s += "mkdir -p scratch docs/assets\ngit add -- " + paths + "\ngit commit -q -m 建立演示基线\ngit tag v0.1\n";
    // main gains its own commit before the merge, so the two histories really diverge. README.md
    // is staged at version 2 and then overwritten with version 3, which leaves both staged and
    // unstaged changes in it. The teammate's push puts the remote one commit ahead of this
    // repository.
    s += "git switch -q -c feature/guide\n" + write("docs/usage.md", c::usage(1)) +
         "git add -- docs/usage.md\ngit commit -q -m 添加使用说明\n" + write("docs/usage.md", c::usage(2)) +
         "git commit -q -am 补充快捷键说明\ngit switch -q main\n" + write("docs/changes.md", c::changes()) +
         "git add -- docs/changes.md\ngit commit -q -m 添加更新记录\n"
         "git merge -q --no-ff --no-edit -m '合并 feature/guide' feature/guide\n" +
         write("README.md", c::readme(2)) + "git add -- README.md\n" + write("README.md", c::readme(3)) +
         write("Sources/Greeting.swift", c::greetingSwift(true)) + write("Notes.txt", c::notes()) +
         write("src/app.js", c::appJs(true)) + write("scripts/report.py", c::reportPy(true)) +
         write("package.json", c::packageJson()) +
         "git init -q --bare \"$base/demo-remote.git\"\ngit remote add demo \"$base/demo-remote.git\"\n"
         "git push --quiet -u demo main\n"
         "git clone --quiet --branch main \"$base/demo-remote.git\" \"$base/teammate\"\ncd \"$base/teammate\"\n"
         "export GIT_AUTHOR_NAME=同事 GIT_COMMITTER_NAME=同事\ngit config core.hooksPath /dev/null\n" +
         write("docs/team.md", c::team()) +
         "git add -- docs/team.md\ngit commit --quiet -m 添加团队约定\ngit push --quiet origin main\n"
         "cd \"$base\"\nrm -rf \"$base/teammate\"\n";
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    TemporaryDirectory scratch("demo-bench-");
    const std::string scriptPath = joinPath(scratch.path(), "demo.sh");
    writeFileAtomically(scriptPath, script(), 0700);

    std::vector<double> builder, shellScript;
    for (int round = 0; round < rounds; ++round) {
        DemoRepository demo;
        // `demo` lives outside the timed lambda because its root is needed afterwards to delete
        // the tree; neither side's removal is timed.
        builder.push_back(timeIt([&] { demo = DemoRepository::create(true, true, {}, scratch.path()); }));
        removeTree(parentPath(demo.root));
        const std::string base = joinPath(scratch.path(), "Tovak-Demo-" + makeUuid());
        // This time includes starting the shell as well as the git commands.
        shellScript.push_back(timeIt([&] { shell("/bin/sh " + scriptPath + " " + base + " >/dev/null"); }));
        removeTree(base);
    }
    // Below 1 the builder is faster: 300 ms against 240 ms gives 1.25, which meets the target.
    const double ratio = median(builder) / median(shellScript);
    std::printf("demo build (%d rounds): builder median %.1f ms, shell script median %.1f ms, ratio %.2f\n", rounds,
                median(builder), median(shellScript), ratio);
    std::printf("target: within 1.5x of the script: %s\n", ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
