#pragma once
// How an agent's message reads on screen: inline Markdown (emphasis, strong, inline code and
// links; block syntax and every space and line break stay as typed) and which links may be opened.
// An agent's text is outside input, so a link opens only as a web page (http, https), as one of the
// app's own tovak links, or as a file of the project; any other scheme, or a path that leaves the
// project, is shown as plain text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovak {

struct AgentLink {
    enum class Kind { web, app, projectFile };
    Kind kind = Kind::web;
    std::string target; // the URL, or the project-relative path
    friend bool operator==(const AgentLink&, const AgentLink&) = default;
};

std::optional<AgentLink> agentLinkTarget(std::string_view destination, const std::string& root);

struct AgentTextSpan {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    std::optional<AgentLink> link;
    friend bool operator==(const AgentTextSpan&, const AgentTextSpan&) = default;
};

// The diffs of one tool call, as the agent reported them: shown under the call, never saved.
struct AgentToolDiff {
    std::string path;
    std::optional<std::string> oldText; // none for a new file
    std::string newText;
    friend bool operator==(const AgentToolDiff&, const AgentToolDiff&) = default;
};

// The changed lines of a tool diff, each with its marker ('-' removed, '+' added), at most
// `maxLines` of them; `truncated` tells that more were left out.
struct AgentDiffLines {
    std::vector<std::pair<char, std::string>> lines;
    bool truncated = false;
};
AgentDiffLines agentDiffLines(const AgentToolDiff& diff, size_t maxLines);

// Unmatched markers stay as typed; a link whose target may not be opened becomes its label.
std::vector<AgentTextSpan> parseInlineMarkdown(std::string_view text, const std::string& root);

} // namespace tovak
