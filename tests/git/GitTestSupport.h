#pragma once
#include "TovakCore/git/GitProcess.h"

#include "tests/support/TestSupport.h"

#include <string>

namespace tovak::test {

// Points the process's git at another executable for one test and back at the real one after.
class GitOverride {
public:
    explicit GitOverride(const std::string& path) { GitExecutable::shared().overridePath(path); }
    ~GitOverride() { GitExecutable::shared().overridePath("/usr/bin/git"); }
};

// A git wrapper that logs each command line (one per line) before running the real git.
class LoggingGit {
public:
    LoggingGit() : dir_("git-log-") {
        writeFile(dir_ / "git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + quote(dir_ / "log") + "\nexec /usr/bin/git \"$@\"\n");
        sh("chmod +x " + quote(dir_ / "git"));
        writeFile(dir_ / "log", "");
    }
    std::string path() const { return dir_ / "git"; }
    std::vector<std::string> commands() const;
    void clear() const { writeFile(dir_ / "log", ""); }

private:
    TempDir dir_;
};

inline std::vector<std::string> LoggingGit::commands() const {
    std::vector<std::string> out;
    std::string text = readFile(dir_ / "log");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace tovak::test
