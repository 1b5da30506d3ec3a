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
};

} // namespace tovak::test
