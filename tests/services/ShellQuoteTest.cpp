/*
 * Checks that ShellQuote leaves harmless words bare and quotes the rest so that a shell reads them
 * back byte for byte. A table fixes the exact text, a real shell run confirms its meaning, and the
 * last test follows the quoting through RunningService::commandLine.
 */
#include "TovakCore/services/ServiceScanner.h"
#include "TovakCore/services/ShellQuote.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

TEST(ShellQuoteTest, QuotesExactlyWhatAShellWouldReadDifferently) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"node", "node"},
        {"--port=3000", "--port=3000"},
        {"a-b_c./d:e=f@g%h+i,j", "a-b_c./d:e=f@g%h+i,j"},
        {"开发服务器", "开发服务器"},
        {"café", "café"},            // a letter and a combining mark
        {"٣٠٠٠", "٣٠٠٠"},             // digits of another script
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"a b", "'a b'"},
        {"~/x", "'~/x'"},
        {"$HOME", "'$HOME'"},
        {"dev:$(touch pwned)", "'dev:$(touch pwned)'"},
        {"`id`", "'`id`'"},
        {"a;b", "'a;b'"},
        {"*", "'*'"},
        {"line\nbreak", "'line\nbreak'"},
        {"\xff", "'\xff'"},             // ill-formed UTF-8 is never passed bare
    };
    for (const auto& c : cases) EXPECT_EQ(ShellQuote::quote(c.in), c.out) << c.in;
}

TEST(ShellQuoteTest, ShellReadsEveryQuotedWordBackUnchanged) {
    // The real proof: a POSIX shell gets back the very bytes, one word each, nothing expanded.
    std::vector<std::string> words = {"", "it's", "''", "a b", "$HOME", "$(echo hi)", "`id`", "\\", "\"", "*",
                                      "!x", "tab\there", "new\nline", "开发", "-n", "--x='y z'"};
    // printf reuses its format for each further argument and ends each with a NUL, so a split,
    // merged or lost word shows in the output even when words contain spaces or newlines. Coming
    // after the format, "-n" is plain data.
    std::string line = "printf '%s\\0'";
    for (const auto& w : words) line += " " + ShellQuote::quote(w);
    auto result = test::sh(line);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string expected;
    // The NUL is added as a one-character string because the literal "\0" would count as empty and
    // append nothing.
    for (const auto& w : words) expected += w + std::string(1, '\0');
    EXPECT_EQ(result.out, expected);
}

TEST(ShellQuoteTest, CommandLineQuotesEachArgumentOrShowsTheName) {
    RunningService s;
    s.name = "node";
    EXPECT_EQ(s.commandLine(), "node");
    s.arguments = {"node", "server.js", "--name", "it's"};
    EXPECT_EQ(s.commandLine(), "node server.js --name 'it'\\''s'");
    // An empty argument must appear as '' or it would vanish from the line.
    s.arguments = {"node", "", "a b"};
    EXPECT_EQ(s.commandLine(), "node '' 'a b'");
}

} // namespace
} // namespace tovak
