/*
 * Builds the demo by running real git commands in a fixed order, writing the next stage of each
 * file between them. One environment map is passed to the git runs and finally returned with the
 * work tree's path. The order is the content: what is written before an add or commit becomes
 * staged or history, and what is written after it stays a local change. The bare remote comes
 * last, so a push carries the finished history of main.
 */
#include "Tovak/layout/DemoRepository.h"

#include "Tovak/layout/DemoContents.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Uuid.h"
#include "TovakCore/git/GitProcess.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace tovak {

namespace {

using Args = std::vector<std::string>;

// The result of the run is dropped: callers rely on a failing command throwing, which ends the
// build at that step.
void git(const std::string& folder, const Environment& environment, const Args& arguments) {
    GitProcess(folder, environment).run(arguments);
}

// Work-tree files are ordinary files of a repository, readable like the ones git checks out.
void writeText(const std::string& root, const std::string& relative, const std::string& content) {
    const std::string path = joinPath(root, relative);
    createDirectories(parentPath(path));
    writeFileAtomically(path, content, 0644);
}

} // namespace

// Holds the committed versions, built once on first use. The map is sorted, so files are written
// and added in path order, config/settings.json first.
const std::map<std::string, std::string>& DemoRepository::sampleFiles() {
    static const std::map<std::string, std::string> files = {
        {"src/app.js", demo_contents::appJs(false)},
        {"scripts/report.py", demo_contents::reportPy(false)},
        {"config/settings.json", demo_contents::settingsJson()},
        {"docs/formulas.md", demo_contents::formulas()},
        {"docs/guide.md", demo_contents::guide()},
    };
    return files;
}

DemoRepository DemoRepository::create(bool samples, bool teammate, const PictureRenderer& picture,
                                      const std::string& parentFolder) {
    const std::string parent = parentFolder.empty() ? userRuntimeDirectory() : parentFolder;
    const std::string base = joinPath(parent, std::string(folderPrefix) + makeUuid());
    // The base folder is new and private: a name that already exists is never reused.
    if (::mkdir(base.c_str(), 0700) != 0) throw FileError("创建演示文件夹", base, errno);
    const std::string repository = joinPath(base, "repository");
    const std::string home = joinPath(base, "home");
    createDirectories(repository);
    createDirectories(home);

    // The identity comes from these variables, so commits work although no user.name or user.email
    // is configured anywhere.
    Environment environment = {
        {"HOME", home},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_CONFIG_SYSTEM", "/dev/null"},
        {"GIT_AUTHOR_NAME", "Demo User"},
        {"GIT_AUTHOR_EMAIL", email},
        {"GIT_COMMITTER_NAME", "Demo User"},
        {"GIT_COMMITTER_EMAIL", email},
    };
    auto run = [&](const Args& arguments) { git(repository, environment, arguments); };

    // The branch is named here because later steps switch to, push and clone main by that name.
    run({"init", "-b", "main"});
    run({"config", "core.hooksPath", "/dev/null"});
    writeText(repository, "Sources/Greeting.swift", demo_contents::greetingSwift(false));
    writeText(repository, "README.md", demo_contents::readme(1));
    Args added = {"add", "--", "README.md", "Sources/Greeting.swift"};
    if (samples) {
        for (const auto& [path, content] : sampleFiles()) {
            writeText(repository, path, content);
            added.push_back(path);
        }
        // Git does not track empty folders, so scratch exists on disk but in no commit.
        createDirectories(joinPath(repository, "scratch"));
        createDirectories(joinPath(repository, "docs/assets"));
        if (picture) {
            if (auto png = picture()) {
                writeText(repository, "docs/assets/demo-picture.png", *png);
                added.push_back("docs/assets/demo-picture.png");
            }
        }
    }
    run(added);
    run({"commit", "-m", "建立演示基线"});
    run({"tag", "v0.1"});

    createDirectories(joinPath(repository, "docs"));
    run({"switch", "-c", "feature/guide"});
    writeText(repository, "docs/usage.md", demo_contents::usage(1));
    run({"add", "--", "docs/usage.md"});
    run({"commit", "-m", "添加使用说明"});
    writeText(repository, "docs/usage.md", demo_contents::usage(2));
    run({"commit", "-am", "补充快捷键说明"});
    // Switching back deletes docs/usage.md from the work tree and, without the samples, the
    // emptied docs folder with it, so docs is created again below.
    run({"switch", "main"});

    createDirectories(joinPath(repository, "docs"));
    writeText(repository, "docs/changes.md", demo_contents::changes());
    run({"add", "--", "docs/changes.md"});
    run({"commit", "-m", "添加更新记录"});
    // Both branches now have commits of their own, and they touch different files, so the merge
    // makes a merge commit without a conflict.
    run({"merge", "--no-ff", "--no-edit", "-m", "合并 feature/guide", "feature/guide"});

    writeText(repository, "README.md", demo_contents::readme(2));
    run({"add", "--", "README.md"});
    // Written after the add and not added again: the index keeps version 2 while the work tree
    // holds version 3, which gives README.md a staged and an unstaged change at once.
    writeText(repository, "README.md", demo_contents::readme(3));
    writeText(repository, "Sources/Greeting.swift", demo_contents::greetingSwift(true));
    writeText(repository, "Notes.txt", demo_contents::notes());
    if (samples) {
        writeText(repository, "src/app.js", demo_contents::appJs(true));
        writeText(repository, "scripts/report.py", demo_contents::reportPy(true));
        writeText(repository, "package.json", demo_contents::packageJson());
    }

    const std::string remote = joinPath(base, "demo-remote.git");
    run({"init", "--bare", remote});
    run({"remote", "add", "demo", remote});
    if (teammate) {
        run({"push", "--quiet", "-u", "demo", "main"});
        const std::string clone = joinPath(base, "teammate");
        // Runs in the base folder, as the clone does not exist yet. The bare repository was
        // created without a branch name, so its HEAD need not point to main and the clone asks for
        // main explicitly.
        git(base, environment, {"clone", "--quiet", "--branch", "main", remote, clone});
        Environment mate = environment;
        mate["GIT_AUTHOR_NAME"] = "同事";
        mate["GIT_COMMITTER_NAME"] = "同事";
        // A clone does not inherit the source's local configuration, so the hooks path is set
        // again.
        git(clone, mate, {"config", "core.hooksPath", "/dev/null"});
        writeText(clone, "docs/team.md", demo_contents::team());
        git(clone, mate, {"add", "--", "docs/team.md"});
        git(clone, mate, {"commit", "--quiet", "-m", "添加团队约定"});
        // The remote's main is now one commit ahead. The demo repository has not fetched since its
        // own push, so it learns of that commit only at its next fetch or pull.
        git(clone, mate, {"push", "--quiet", "origin", "main"});
        removeTree(clone);
    }
    // Moving the environment has to be the last step, since the run lambda refers to it.
    return DemoRepository{repository, std::move(environment)};
}

} // namespace tovak
