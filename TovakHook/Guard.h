#pragma once
// The guardrails of tovak-hook: the shell commands an agent may not run itself because they throw
// work away or publish it. Each row of the table is a Perl-style pattern; the matcher below answers
// exactly as a search for those patterns would, in time linear in the command's length and in no
// memory beyond the command itself, so a megabyte of command is answered at once, a gigantic one
// costs no more than its own bytes, and no engine limit can let a command through.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovak::hook {

struct GuardRow {
    std::string_view pattern; // the rule, as a regular-expression search over the raw command
    std::string_view label;   // what the refusal names
};

// The six rows in the order they are tried.
const std::array<GuardRow, 6>& guardRows();

// The label of the first row that matches anywhere in the command, or nothing.
std::optional<std::string_view> guardLabel(std::string_view command);

// The label of the first row whose words all occur in the command: the answer when the command is
// too large to examine, so that it is refused rather than let through unexamined.
std::optional<std::string_view> possibleLabel(std::string_view command);

// "已拦截：" + label + " 需要用户在 Tovak或终端里亲自执行（Tovak guardrails）。\n"
std::string refusalText(std::string_view label);

} // namespace tovak::hook
