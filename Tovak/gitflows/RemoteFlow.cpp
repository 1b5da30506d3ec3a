// The periodic remote check and the remotes: fetch every remote in the background, then let
// the review watch look at what came in; list, add, re-address and remove remotes with undo;
// push one tag.
#include "Tovak/gitflows/GitFlows.h"

#include "TovakCore/base/Text.h"
#include "TovakCore/git/RemoteTypes.h"

namespace tovak {

namespace {

// git with prompts for passwords and host keys turned off: a background push must fail, never wait.
GitProcess nonInteractiveRemote(const std::string& root, Environment environment) {
    // A GIT_SSH_COMMAND in the given environment or in the process's own wins and is left as it
    // is; the batch-mode command is filled in only when neither has one.
    if (!environment.count("GIT_SSH_COMMAND") && !std::getenv("GIT_SSH_COMMAND")) {
        environment["GIT_SSH_COMMAND"] = "ssh -o BatchMode=yes -o ConnectTimeout=15";
    }
    // Unlike the ssh command, these two replace what the caller had. The program they name just
    // exits with a failure, so a question for a password gets no answer instead of opening a
    // window.
    environment["GIT_ASKPASS"] = "/usr/bin/false";
    environment["SSH_ASKPASS"] = "/usr/bin/false";
    return GitProcess(root, std::move(environment));
}

// A git failure's text with every address in it masked.
std::exception_ptr masked(std::exception_ptr error) {
    // Rethrowing is how the type behind an exception_ptr is found. Only a TovakError of kind git
    // is rebuilt, with its exit code kept; every other error leaves the catch blocks and comes
    // back as the same pointer.
    try {
        std::rethrow_exception(error);
    } catch (const TovakError& e) {
        if (e.kind() == TovakError::Kind::git) return std::make_exception_ptr(TovakError::git(e.exitCode(), GitRemote::maskURLs(e.message())));
    } catch (...) {
    }
    return error;
}

} // namespace

// The first case that fits wins: no snapshot gives no text at all, then no remotes, a fetch under
// way, the last failure, and last of all the age of the last good check. A failure therefore hides
// that age until fetchProblem is cleared.
std::optional<std::string> remoteCheckText(const TovakModel& model) {
    const OptionalSnapshot& snapshot = model.project.snapshot;
    if (!snapshot) return std::nullopt;
    if (snapshot->remotes.empty()) return std::string("还没有添加远端");
    if (model.project.repositoryURL.get() && model.isFetching(*model.project.repositoryURL.get())) {
        return std::string("正在检查远端…");
    }
    if (const OptionalText& problem = model.flows.fetchProblem) return "检查远端失败：" + *problem;
    const OptionalDate& last = model.flows.lastFetch;
    if (!last) return std::string("还没有检查过远端");
    // The cast and the division both cut off the remainder: 59 seconds count as 0 minutes and read
    // as just now, 119 minutes as 1 hour. A wall clock set back gives a negative number, which
    // also lands in the first case.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(model.clock().wallNow() - *last).count();
    if (minutes < 1) return std::string("刚刚检查过远端");
    if (minutes < 60) return std::to_string(minutes) + " 分钟前检查过远端";
    return std::to_string(minutes / 60) + " 小时前检查过远端";
}

// Stops what runs before deciding whether to start, so calling it with auto refresh off or no
// project open simply ends the checks.
void GitFlows::startRemoteChecks() {
    TovakModel& m = model_;
    if (m.flows.fetchTask) m.flows.fetchTask->cancel();
    m.flows.fetchTask.reset();
    remoteTimer_.cancel();
    if (!m.autoRefresh() || !root()) return;
    scheduleRemoteCheck(firstRemoteCheck);
}

// Each check sets up the next one only after its own result is in, so a slow fetch pushes the next
// check back instead of overlapping with it.
void GitFlows::scheduleRemoteCheck(std::chrono::milliseconds delay) {
    QPointer<GitFlows> self(this);
    const std::string checkedRoot = root().value_or("");
    remoteTimer_ = model_.clock().schedule(delay, [self, checkedRoot] {
        // The timer may fire after this object is gone or another project was opened. Either one
        // ends the chain for checkedRoot.
        if (!self || self->root() != checkedRoot) return;
        self->checkRemotes().then([self, checkedRoot](const Outcome<Done>&) {
            // The outcome is not looked at, so a failed or skipped check still leads to the next.
            // Both conditions are asked again because they may have changed during the fetch.
            if (self && self->root() == checkedRoot && self->model_.autoRefresh()) self->scheduleRemoteCheck(remoteCheckInterval);
        });
    });
}

// The returned Deferred carries no error: each path resolves it empty, and a failed fetch is told
// through flows.fetchProblem. Callers can wait for the end but must read the model to learn how it
// went.
Deferred<Done> GitFlows::checkRemotes() {
    TovakModel& m = model_;
    const std::optional<std::string> path = root();
    if (!path || !m.project.snapshot.get() || m.isFetching(*path)) return Deferred<Done>::resolved({});
    TaskHandle handle;
    // The same handle is kept twice: fetchTask lets startRemoteChecks cancel the latest fetch,
    // while fetchJobs files it under its root, so a fetch of a project that was left keeps its own
    // entry.
    m.flows.fetchTask = handle;
    m.flows.fetchJobs.modify([&](FetchJobMap& jobs) { jobs[*path] = handle; });
    // Copies for the worker, which must not read the model off the main thread.
    const Environment environment = m.project.commandEnvironment;
    const std::string fetchRoot = *path;
    Deferred<Done> done;
    QPointer<GitFlows> self(this);
    m.runner()
        .run(&m, handle,
             [fetchRoot, environment](std::stop_token) {
                 return GitRepository::fetchRemoteChanges(fetchRoot, environment);
             })
        .then([self, fetchRoot, handle, done](const Outcome<std::optional<std::vector<RemoteBranchChange>>>& outcome) mutable {
            if (!self) return done.resolve({});
            TovakModel& m = self->model_;
            // Done before the returns below, or a cancelled fetch, or one whose project was left,
            // would stay listed as running. The id is compared so that a newer fetch of the same
            // root keeps its entry.
            m.flows.fetchJobs.modify([&](FetchJobMap& jobs) {
                if (auto it = jobs.find(fetchRoot); it != jobs.end() && it->second.id() == handle.id()) jobs.erase(it);
            });
            // lastFetch, fetchProblem and remoteFetchChanges are not kept per root, so a late
            // result must not be written over those of the project now open.
            if (self->root() != fetchRoot) return done.resolve({});
            if (!outcome.ok()) {
                // A cancelled fetch says nothing about the remote: the earlier problem text and
                // check time both stay.
                try {
                    std::rethrow_exception(outcome.error());
                } catch (const CancelledError&) {
                    return done.resolve({});
                } catch (...) {
                }
                // masked() rewrites git errors only; the outer maskURLs covers the text of all
                // other kinds.
                m.flows.fetchProblem = GitRemote::maskURLs(describe(masked(outcome.error())));
                return done.resolve({});
            }
            if (!outcome.get()) {
                // No remote: nothing was checked, and nothing failed.
                m.flows.fetchProblem = std::nullopt;
                return done.resolve({});
            }
            // The time moves only here, after a fetch that really ran and succeeded, so a failure
            // leaves the time of the last good check.
            m.flows.lastFetch = m.clock().wallNow();
            m.flows.fetchProblem = std::nullopt;
            m.flows.remoteFetchChanges = *outcome.get();
            // The status is refreshed first so that the review watches look at the fetched state.
            // Neither outcome is read, so a failure in one of these steps still resolves done.
            m.refreshFetchedStatus().then([self, fetchRoot, done](const Outcome<bool>&) mutable {
                if (!self) return done.resolve({});
                self->hooks_.refreshReviewWatches(fetchRoot).then([done](const Outcome<Done>&) mutable { done.resolve({}); });
            });
        });
    return done;
}

// "origin" wins wherever it stands in the list: backup, origin gives origin, while backup, mirror
// gives backup. pushTag sends to this remote without asking.
std::optional<std::string> GitFlows::defaultRemote() const {
    const OptionalSnapshot& snapshot = model_.project.snapshot;
    if (!snapshot || snapshot->remotes.empty()) return std::nullopt;
    for (const std::string& name : snapshot->remotes)
        if (name == "origin") return name;
    return snapshot->remotes.front();
}

void GitFlows::openRemotes() {
    if (!model_.project.repository) return;
    model_.flows.showRemotes = true;
    loadRemotes();
}

// The result is used only if the same repository is still open when it arrives. A failed read is
// reported and leaves the earlier list in place.
Deferred<Done> GitFlows::loadRemotes() {
    auto repository = model_.project.repository;
    if (!repository) return Deferred<Done>::resolved({});
    Deferred<Done> done;
    QPointer<GitFlows> self(this);
    model_.runner()
        .run(&model_, TaskHandle(), [repository](std::stop_token) { return repository->remotes(); })
        .then([self, repository, done](const Outcome<std::vector<GitRemote>>& outcome) mutable {
            if (self && self->model_.project.repository == repository) {
                if (outcome.ok()) self->model_.flows.remoteList = outcome.get();
                else self->model_.reportFailure("读取远端失败", GitRemote::maskURLs(describe(outcome.error())));
            }
            done.resolve({});
        });
    return done;
}

// Checked against the names last put in remoteList, so a name already listed is turned down before
// git runs.
void GitFlows::addRemote(const std::string& typedName, const std::string& typedURL) {
    std::vector<std::string> existing;
    for (const GitRemote& r : model_.flows.remoteList.get()) existing.push_back(r.name);
    if (auto problem = GitRepository::remoteProblem(typedName, typedURL, existing)) {
        model_.reportFailure("添加远端失败", *problem + "。");
        return;
    }
    const std::string name(trimWhitespaceAndNewlines(typedName));
    const std::string url(trimWhitespaceAndNewlines(typedURL));
    QPointer<GitFlows> self(this);
    // The empty third argument is a callback not needed here. The last one reloads the list
    // without looking at its bool, so the list follows the repository after a failure too.
    runGitAction(
        "添加远端 " + name,
        [name, url](GitRepository& repository) {
            return std::pair<std::optional<UndoStep>, std::string>{repository.addRemote(name, url),
                                                                   "已添加远端 " + name + "（" + GitRemote::displayURL(url) + "）。"};
        },
        {}, [self](bool) {
            if (self) self->loadRemotes();
        });
}

void GitFlows::setRemoteURL(const std::string& name, const std::string& typedURL) {
    // The name is one of the listed remotes; the address gets the same checks as a new one.
    if (auto problem = GitRepository::remoteProblem(name, typedURL, {})) {
        model_.reportFailure("修改远端地址失败", *problem + "。");
        return;
    }
    const std::string url(trimWhitespaceAndNewlines(typedURL));
    QPointer<GitFlows> self(this);
    runGitAction(
        "修改远端地址 " + name,
        [name, url](GitRepository& repository) {
            // Lives to the end of the lambda, around both records and the change between them.
            GitRepository::Operation op(repository);
            // Must be read before set-url runs: the undo step is made from this record and the one
            // read afterwards.
            RemoteRecord before = repository.remoteRecord(name);
            const GitProcess runner = repository.runner();
            // "--" ends the options, so a name or address that starts with a dash is not read as
            // one.
            runner.run({"remote", "set-url", "--", name, url});
            RemoteRecord after = repository.remoteRecord(name);
            return std::pair<std::optional<UndoStep>, std::string>{
                UndoStep::remote(std::move(before), std::move(after)),
                "远端 " + name + " 的地址改为 " + GitRemote::displayURL(url) + "。"};
        },
        {}, [self](bool) {
            if (self) self->loadRemotes();
        });
}

void GitFlows::removeRemote(const std::string& name) {
    QPointer<GitFlows> self(this);
    runGitAction(
        "移除远端 " + name,
        [name](GitRepository& repository) {
            return std::pair<std::optional<UndoStep>, std::string>{repository.removeRemote(name),
                                                                   "已移除远端 " + name + "。Ctrl+Alt+Z 可撤销。"};
        },
        {}, [self](bool) {
            if (self) self->loadRemotes();
        });
}

// With no repository, no remote, an unusable name or another action running, it returns without a
// message.
void GitFlows::pushTag(const std::string& tag) {
    const std::optional<std::string> remote = defaultRemote();
    if (!model_.project.repository || !remote || tag.empty() || startsWith(tag, "-") || model_.project.busy) return;
    const std::string target = *remote;
    runGitAction("推送标签 " + tag, [tag, target](GitRepository& repository) {
        const GitProcess local = repository.runner();
        // Only an existing tag is pushed, matched as the exact ref (a revision would also take
        // "v1:path"): the name then holds nothing a refspec would read.
        GitRunOptions probe;
        // Makes a non-zero exit come back as a status to test, so a missing tag gets its own
        // message instead of a general git error.
        probe.allowFailure = true;
        if (local.run({"show-ref", "--verify", "--quiet", "refs/tags/" + tag}, probe).status != 0) {
            throw TovakError::unsupported("没有叫 " + tag + " 的标签。");
        }
        const GitProcess pushing = nonInteractiveRemote(local.directory, repository.environment());
        GitRunOptions options;
        options.timeout = pushTimeout;
        try {
            // Both sides are written out in full: v1.2 becomes refs/tags/v1.2:refs/tags/v1.2, so a
            // branch of the same name is not meant by mistake. There is no force, so git refuses
            // when the remote has a different tag under that name.
            pushing.run({"-c", "credential.interactive=never", "push", "--quiet", "--", target,
                         "refs/tags/" + tag + ":refs/tags/" + tag},
                        options);
        } catch (...) {
            // git may quote the remote's address in its error, so the text is masked before it
            // leaves the worker.
            std::rethrow_exception(masked(std::current_exception()));
        }
        // No undo step: the tag is now on the remote, which local undo does not reach.
        return std::pair<std::optional<UndoStep>, std::string>{std::nullopt, "已把标签 " + tag + " 推送到 " + target + "。"};
    });
}

void GitFlows::resendReview(const ReviewWatch& watch) {
    if (model_.project.busy) return;
    // Each assignment drops a prepared delivery plan when it changes the form.
    model_.commit.deliveryKind = DeliveryKind::gerrit;
    model_.commit.deliveryRemote = watch.remote;
    model_.commit.deliveryBranch = watch.branch;
    // The form is filled in before these two calls, so the delivery opens and is checked with the
    // watch's own remote and branch.
    hooks_.openDelivery();
    hooks_.preflightDelivery();
}

} // namespace tovak
