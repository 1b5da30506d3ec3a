#pragma once
#include "TovakCore/base/Error.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// A child's complete environment: nothing is inherited that is not listed.
using Environment = std::map<std::string, std::string>;

// The process's own environment as a map.
Environment currentProcessEnvironment();

struct ProcessExecutionResult {
    std::string stdout_;  // in tail mode only the last stdoutLimit bytes; empty when streamed
    std::string stderr_;  // in tail mode only the last stderrLimit bytes
    int status = 0;       // exit code; 128 + signal when ended by a signal (SIGKILL gives 137)

    ProcessExecutionResult() = default;
    ProcessExecutionResult(std::string out, std::string err, int st)
        : stdout_(std::move(out)), stderr_(std::move(err)), status(st) {}
};

class ProcessExecutionError : public LocalizedError {
public:
    enum class Kind { workingDirectoryUnavailable, launch, outputLimit, io, timeout };

    static ProcessExecutionError workingDirectoryUnavailable(std::string path, std::string message);
    static ProcessExecutionError launch(std::string executable, std::string message);
    static ProcessExecutionError outputLimit(std::string stream, long long limit);
    static ProcessExecutionError io(std::string message);
    static ProcessExecutionError timeout();

    Kind kind() const { return kind_; }
    // workingDirectoryUnavailable: the folder; launch: the executable; outputLimit: the stream name.
    const std::string& subject() const { return subject_; }
    // workingDirectoryUnavailable, launch, io: the reason.
    const std::string& message() const { return message_; }
    long long limit() const { return limit_; }

private:
    ProcessExecutionError(Kind kind, std::string subject, std::string message, long long limit, std::string description)
        : LocalizedError(std::move(description)), kind_(kind), subject_(std::move(subject)), message_(std::move(message)), limit_(limit) {}
    Kind kind_;
    std::string subject_;
    std::string message_;
    long long limit_ = 0;
};

// What happens to a child's output beyond collecting it up to a limit. A stream in tail mode keeps
// only its last `limit` bytes and never fails the run for its size: a command that changes
// something must not be reported as failed because it talked too much. A stdout sink takes the
// output as it arrives (no limit, nothing kept), so a reader can parse while the child writes;
// an exception from the sink ends the run, the child is killed, and the exception propagates.
struct ProcessOutputHandling {
    bool keepStdoutTail = false;
    bool keepStderrTail = false;
    std::function<void(std::string_view)> stdoutSink;
};

// Runs one short-lived program whose output is wanted in memory: started directly by absolute
// path (never through a shell, never searching PATH), with exactly the given environment, output
// collected up to a limit per stream and a wall-clock time-out. Blocks the calling thread until the
// child has ended and both pipes are drained, or the run failed; a failed run never leaves a child
// behind.
class ProcessExecutor {
public:
    static ProcessExecutionResult run(const std::string& executable, const std::vector<std::string>& arguments,
                                      const std::string& directory, const Environment& environment,
                                      const std::optional<std::string>& input, double timeout, long long stdoutLimit,
                                      long long stderrLimit, bool keepStdoutTail);
    static ProcessExecutionResult run(const std::string& executable, const std::vector<std::string>& arguments,
                                      const std::string& directory, const Environment& environment,
                                      const std::optional<std::string>& input, double timeout, long long stdoutLimit,
                                      long long stderrLimit, const ProcessOutputHandling& handling);
};

} // namespace tovak
