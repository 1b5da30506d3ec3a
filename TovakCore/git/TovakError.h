#pragma once
#include "TovakCore/base/Error.h"

#include <string>

namespace tovak {

// The failure value of the git layer; its text is shown to the user unchanged.
class TovakError : public LocalizedError {
public:
    enum class Kind {
        git,
        unsupported,
        projectDirectoryUnavailable,
        processLaunch,
        processIO,
        staleSnapshot,
        invalidSelection,
        outputLimit,
        timedOut,
    };

    static TovakError git(int exitCode, std::string message);
    static TovakError unsupported(std::string message);
    static TovakError projectDirectoryUnavailable(std::string path, std::string message);
    static TovakError processLaunch(std::string executable, std::string message);
    static TovakError processIO(std::string message);
    static TovakError staleSnapshot();
    static TovakError invalidSelection();
    static TovakError outputLimit();
    static TovakError timedOut();

    Kind kind() const { return kind_; }
    int exitCode() const { return exitCode_; }
    // git: git's message; projectDirectoryUnavailable, processLaunch, processIO: the reason;
    // unsupported: the whole message.
    const std::string& message() const { return message_; }
    // projectDirectoryUnavailable: the folder; processLaunch: the executable.
    const std::string& subject() const { return subject_; }

    const std::string& errorDescription() const { return description(); }

private:
    TovakError(Kind kind, int exitCode, std::string subject, std::string message, std::string description)
        : LocalizedError(std::move(description)), kind_(kind), exitCode_(exitCode), subject_(std::move(subject)),
          message_(std::move(message)) {}
    Kind kind_;
    int exitCode_ = 0;
    std::string subject_;
    std::string message_;
};

} // namespace tovak
