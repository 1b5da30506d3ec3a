#pragma once
// Where a click on an agent notice takes the user, in the model's terms: a listed project opens,
// an unknown folder opens as a new project the way the open-folder command does, the review page
// shows with the editor focused, and the agent tab of a session waiting for permission. Bringing
// the window forward and the agent sessions belong to the window and the agent-session area,
// which hand in their steps.
#include "Tovak/agents/AINotifier.h"

#include <functional>

namespace tovak {

class TovakModel;

class ModelNotifierRoutes final : public AINotifierRoutes {
public:
    ModelNotifierRoutes(TovakModel& model, std::function<void()> bringForward,
                        std::function<void()> showAgentAwaitingPermission);

    void bringForward() override;
    bool isListedProject(const std::string& path) const override;
    void openProject(const std::string& path) override;
    void openFolder(const std::string& path) override;
    std::optional<std::string> openRepositoryPath() const override;
    void showAgentAwaitingPermission() override;
    void showReview() override;

private:
    TovakModel& model_;
    std::function<void()> bringForward_;
    std::function<void()> showAgentAwaitingPermission_;
};

} // namespace tovak
