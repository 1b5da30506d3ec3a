#pragma once
// A repository with a staged file, a staged rename, working changes in folders and an untracked
// file, opened in the model, for the changes card's view suites.
#include "tests/Tovak/changes/RepoFixture.h"

#include <QApplication>

namespace tovak::test {

// Runs the git work to its end, then the views' queued refreshes.
inline void pump(ChangesFixture& f) {
    f.settle();
    QApplication::processEvents();
}

struct CardFixture : ChangesFixture {
    CardFixture() {
        repo.write("src/app/main.cpp", "int main() {}\n");
        repo.write("src/app/util.cpp", "// util\n");
        repo.write("docs/guide.md", "# Guide\n");
        repo.commitAll("tree");
        repo.write("a.txt", "one\nTWO\nthree\n");
        repo.write("src/app/main.cpp", "int main() { return 0; }\n");
        git({"add", "src/app/main.cpp"});
        repo.write("src/app/util.cpp", "// util, changed\n");
        repo.write("docs/guide.md", "# Guide\n\nMore.\n");
        repo.write("notes/todo.txt", "new file\n");
        git({"mv", "b.txt", "renamed-b.txt"});
        reload();
    }

    // Drops the card's changes and commits "c.txt" as "ours" on main and "theirs" on branch
    // "other", both from one base, so that bringing "other" in conflicts on that file.
    void prepareConflictingBranch() {
        git({"reset", "--quiet", "--hard"});
        git({"clean", "-fdq"});
        repo.write("c.txt", "base\n");
        repo.commitAll("base");
        git({"checkout", "--quiet", "-b", "other"});
        repo.write("c.txt", "theirs\n");
        repo.commitAll("theirs");
        git({"checkout", "--quiet", "main"});
        repo.write("c.txt", "ours\n");
        repo.commitAll("ours");
    }
};

} // namespace tovak::test
