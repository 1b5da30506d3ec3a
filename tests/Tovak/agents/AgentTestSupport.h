#pragma once
// Turns recorded by the real tovak-hook for the agents suites.
#include "TovakCore/base/FileIO.h"
#include "tests/TovakHook/HookTestSupport.h"

#include <unistd.h>

namespace tovak::test {

// An edit of a file too large for the hook to copy first: the turn marks it "not captured".
inline void editTooLargeToCopy(const HookRepo& repo, const std::string& path) {
    std::string file = repo.root + "/" + path;
    ASSERT_EQ(::truncate(file.c_str(), 33554433), 0);
    Json::Object input{{"tool_input", Json::object({{"file_path", file}})}};
    ASSERT_EQ(repo.run("pre", fixtureWith("claude-pretooluse-edit", repo.root, input)).status, 0);
    repo.repo.write(path, "edited by the agent\n");
    ASSERT_EQ(repo.run("post", fixtureWith("claude-posttooluse-edit", repo.root, input)).status, 0);
}

// The payload of an edit tool call on another file.
inline std::string editOf(const HookRepo& repo, const std::string& fixtureName, const std::string& path) {
    return fixtureWith(fixtureName, repo.root, {{"tool_input", Json::object({{"file_path", repo.root + "/" + path}})}});
}

} // namespace tovak::test
