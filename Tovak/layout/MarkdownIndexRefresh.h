#pragma once
// Keeps the project's Markdown index in step with the open repository. A request waits 0.4 s on
// the injectable clock (so bursts of file-list changes collapse into one rebuild with the latest
// list), then rebuilds in the background from the previous index of the same root, and installs
// the result on the main thread only while that root is still the open one and the revision
// changed. A newer request cancels an older one at every step.
//
// The index type belongs to the Markdown engine; this class needs of it only the revision (for
// "nothing changed") and whether it holds files (for reusing it as the previous index).
#include "Tovak/model/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tovak {

template <class Index>
class MarkdownIndexRefresh {
public:
    struct Hooks {
        // The open repository's root, none without one.
        std::function<std::optional<std::string>()> currentRoot;
        // The installed index and the root it was built for.
        std::function<const Index*()> currentIndex;
        std::function<std::optional<std::string>()> currentIndexRoot;
        std::function<long long(const Index&)> revision;
        std::function<bool(const Index&)> holdsFiles;
        // Builds the index (runs off the main thread): previous (may be null), paths, root.
        std::function<Index(const Index* previous, const std::vector<std::string>& paths, const std::string& root)> build;
        // Runs `work` at low priority off the main thread, then `done` on the main thread; drops
        // `done` when the model (the owner of this object) is gone meanwhile.
        std::function<void(std::function<void()> work, std::function<void()> done)> background;
        // Installs the index for the root (notifies, clears the task counts) and rebuilds the palette items.
        std::function<void(Index index, const std::string& root)> install;
    };

    static constexpr Clock::Duration delay{400};

    MarkdownIndexRefresh(Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {}
    ~MarkdownIndexRefresh() { cancel(); }

    void refresh(const std::vector<std::string>& paths) {
        auto root = hooks_.currentRoot();
        if (!root) return;
        cancel();
        std::optional<Index> previous;
        const Index* current = hooks_.currentIndex();
        if (current && hooks_.holdsFiles(*current) && hooks_.currentIndexRoot() == root) previous = *current;
        stop_ = std::stop_source();
        std::stop_token token = stop_.get_token();
        wait_ = clock_.schedule(delay, [this, token, paths, root = *root, previous = std::move(previous)]() mutable {
            auto result = std::make_shared<std::optional<Index>>();
            auto shared = std::make_shared<std::optional<Index>>(std::move(previous));
            // The work holds its own copy of the builder: it may still run after this object is gone.
            hooks_.background(
                [build = hooks_.build, result, shared, paths, root] {
                    *result = build(*shared ? &**shared : nullptr, paths, root);
                },
                [this, token, result, root] {
                    if (token.stop_requested() || !*result) return;
                    if (hooks_.currentRoot() != root) return;
                    const Index* installed = hooks_.currentIndex();
                    if (installed && hooks_.revision(*installed) == hooks_.revision(**result) &&
                        hooks_.currentIndexRoot() == root) {
                        return;
                    }
                    hooks_.install(std::move(**result), root);
                });
        });
    }

    void cancel() {
        wait_.cancel();
        stop_.request_stop();
    }

private:
    Clock& clock_;
    Hooks hooks_;
    ScheduledCall wait_;
    std::stop_source stop_;
};

} // namespace tovak
