/*
 * Finds out through git who last changed each line of a file at HEAD, and which commits touched a
 * range of lines. blame() and lineHistory() are the outer calls: they open an Operation, check for
 * a stop request and run readBlame() or readLineHistory() through performRead(). readBlame()
 * leaves the parsing to parseBlamePorcelain(), which stores each commit once and gives every line
 * an index into that list. FileBlame::commit() follows the index back.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include "TovakCore/base/Executor.h"
#include "TovakCore/base/FileIO.h"

#include <map>

namespace tovak {

namespace {

const char* const kNotText = "这个文件不是文本，读不出每行的作者。";

// One leading sign is accepted, so +7 passes, but a sign alone or an empty text does not.
bool isDecimal(std::string_view s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// Sets a minimum of 40 digits rather than an exact length, so 64-digit SHA-256 ids pass as well as
// SHA-1 ids.
bool isHexWord(std::string_view s) {
    if (s.size() < 40) return false;
    for (char c : s) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

double secondsOrZero(std::string_view text) {
    auto v = parseDouble(text);
    return v ? *v : 0;
}

// Turns <a@b> into a@b; brackets inside the text stay.
std::string trimAngles(std::string_view s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && (s[a] == '<' || s[a] == '>')) ++a;
    while (b > a && (s[b - 1] == '<' || s[b - 1] == '>')) --b;
    return std::string(s.substr(a, b - a));
}

} // namespace

// The line is 0-based. Both the line and the stored index are range-checked, so a line beyond the
// blamed text gives nothing.
std::optional<FileBlame::Commit> FileBlame::commit(long long atHeadLine) const {
    if (atHeadLine < 0 || atHeadLine >= static_cast<long long>(lineCommits.size())) return std::nullopt;
    int position = lineCommits[static_cast<size_t>(atHeadLine)];
    if (position < 0 || position >= static_cast<int>(commits.size())) return std::nullopt;
    return commits[static_cast<size_t>(position)];
}

// Each line of the file arrives as an entry: a header with the commit id and line numbers, "key
// value" lines, then the content behind a tab. Git prints the author details only when a commit
// first appears, so they are kept by id for later lines. Returns nothing if a content line has no
// header, is not valid UTF-8 or is out of sequence.
std::optional<FileBlame> parseBlamePorcelain(std::string_view bytes, const std::string& path, const std::string& head,
                                             const std::optional<std::string>& userEmail) {
    FileBlame blame;
    blame.path = path;
    blame.head = head;
    blame.userEmail = userEmail;

    std::optional<std::string> current;
    long long expected = 0;
    std::map<std::string, std::string, std::less<>> headers;
    std::map<std::string, int, std::less<>> positions;
    std::vector<std::string> lines;

    size_t start = 0;
    // The <= lets a last chunk without a line feed through; after a final line feed it yields one
    // empty chunk, which is ignored.
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view chunk = bytes.substr(start, end - start);
        start = end + 1;

        if (!chunk.empty() && chunk.front() == '\t') {
            if (!current) return std::nullopt;
            // File content must decode strictly, whereas the headers below are decoded leniently,
            // so an oddly encoded author name does not reject the file.
            std::optional<std::string> text = decodeUtf8Strict(chunk.substr(1));
            if (!text) return std::nullopt;
            auto known = positions.find(*current);
            int position;
            if (known == positions.end()) {
                FileBlame::Commit c;
                c.id = *current;
                auto get = [&](std::string_view key) -> std::string {
                    auto it = headers.find(key);
                    return it == headers.end() ? std::string() : it->second;
                };
                c.author = get("author");
                c.email = trimAngles(get("author-mail"));
                c.date = secondsOrZero(get("author-time"));
                c.subject = get("summary");
                // Taken before the push, so it is the index the new commit will have.
                position = static_cast<int>(blame.commits.size());
                blame.commits.push_back(std::move(c));
                positions.emplace(*current, position);
            } else {
                position = known->second;
            }
            if (static_cast<long long>(lines.size()) != expected) return std::nullopt;
            blame.lineCommits.push_back(position);
            // Drops the carriage return of a CRLF ending.
            if (!text->empty() && text->back() == '\r') text->pop_back();
            lines.push_back(std::move(*text));
            // Clearing the id makes the next chunk be read as a header again.
            current.reset();
            headers.clear();
            continue;
        }

        std::string line = decodeUtf8Lossy(chunk);
        if (current) {
            size_t space = line.find(' ');
            // Flags without a value, such as "boundary", are skipped.
            if (space == std::string::npos) continue;
            headers.insert_or_assign(line.substr(0, space), line.substr(space + 1));
        } else {
            std::vector<std::string> words = splitNonEmpty(line, ' ');
            // The third word is the line number in the blamed version, counted from 1.
            if (words.size() < 3 || !isHexWord(words[0]) || !isDecimal(words[2])) continue;
            auto number = parseInt(words[2]);
            if (!number) continue;
            current = words[0];
            expected = *number - 1;
        }
    }

    if (!lines.empty()) {
        blame.text = join(lines, "\n");
        blame.text += '\n';
    }
    return blame;
}

// Gives nothing when the repository has no commit yet or HEAD does not contain the path, and
// throws when the content is not text.
std::optional<FileBlame> GitRepository::readBlame(const std::string& path, const GitProcess& runner) {
    using namespace gitops;
    GitOutput headOut = probe(runner, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
    if (headOut.status != 0) return std::nullopt;
    // HEAD is resolved once and the id used from here on, so a commit made meanwhile cannot mix
    // two versions.
    const std::string head = trimmedText(headOut);

    if (probe(runner, {"cat-file", "-e", head + ":" + path}).status != 0) return std::nullopt;

    std::vector<std::string> arguments = {"blame", "--porcelain"};
    // Git fails if it is told to use an ignore file that does not exist, hence the test.
    if (pathExists(joinPath(runner.directory, ".git-blame-ignore-revs"))) {
        arguments.push_back("--ignore-revs-file");
        arguments.push_back(".git-blame-ignore-revs");
    }
    // The "--" keeps a path from being read as an option or revision.
    arguments.insert(arguments.end(), {head, "--", path});
    GitRunOptions options;
    options.stdoutLimit = 64LL * 1024 * 1024;
    options.timeout = 30;
    GitOutput blameOut = runner.run(arguments, options);

    GitOutput ident = probe(runner, {"var", "GIT_AUTHOR_IDENT"});
    std::optional<std::string> email;
    std::string identText = ident.text();
    size_t open = identText.find('<');
    // The identity has the form Name <mail> time zone. Empty brackets leave the email unset.
    if (open != std::string::npos) {
        size_t close = identText.find('>', open + 1);
        if (close != std::string::npos && close > open + 1) email = identText.substr(open + 1, close - open - 1);
    }

    // A NUL byte is valid UTF-8, so it is looked for separately from the decoding.
    if (blameOut.stdout_.find('\0') != std::string::npos) throw TovakError::unsupported(kNotText);
    std::optional<FileBlame> blame = parseBlamePorcelain(blameOut.stdout_, path, head, email);
    if (!blame) throw TovakError::unsupported(kNotText);
    return blame;
}

// The range is 1-based and includes both ends; an impossible range gives an empty list without
// running git.
std::vector<FileBlame::Commit> GitRepository::readLineHistory(const std::string& path, long long first, long long last,
                                                              long long limit, const GitProcess& runner) {
    if (first < 1 || last < first) return {};
    GitRunOptions options;
    options.allowFailure = true;
    options.timeout = 30;
    // -s suppresses the diffs that -L would print. Each record starts with byte 1 and has five
    // fields separated by NUL bytes, which cannot occur in them.
    GitOutput out = runner.run({"log", "-s", "-n", std::to_string(limit),
                                "-L" + std::to_string(first) + "," + std::to_string(last) + ":" + path,
                                "--format=%x01%H%x00%an%x00%ae%x00%at%x00%s", "HEAD"},
                               options);
    std::vector<FileBlame::Commit> commits;
    const std::string text = out.text();
    for (std::string_view chunk : splitView(text, "\x01")) {
        // The explicit length is needed: built from a plain "\0", the separator would be empty.
        std::vector<std::string_view> parts = splitView(trimNewlines(chunk), std::string_view("\0", 1));
        // Also drops the empty piece in front of the first record.
        if (parts.size() < 5 || parts[0].empty()) continue;
        FileBlame::Commit c;
        c.id = std::string(parts[0]);
        c.author = std::string(parts[1]);
        c.email = std::string(parts[2]);
        c.date = secondsOrZero(parts[3]);
        c.subject = std::string(parts[4]);
        commits.push_back(std::move(c));
    }
    return commits;
}

// A stop request is noticed before and after the read; one that arrives during it discards the
// finished result. The callback must use the runner it is handed.
std::optional<FileBlame> GitRepository::blame(const std::string& path, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    std::optional<FileBlame> result = performRead([&](const GitProcess& g) { return readBlame(path, g); }, r);
    throwIfStopped(stop);
    return result;
}

// Follows the same sequence as blame(), with the Operation held until the result is returned.
std::vector<FileBlame::Commit> GitRepository::lineHistory(const std::string& path, long long first, long long last,
                                                          long long limit, std::stop_token stop) {
    Operation op(*this);
    throwIfStopped(stop);
    GitProcess r = runner();
    std::vector<FileBlame::Commit> result =
        performRead([&](const GitProcess& g) { return readLineHistory(path, first, last, limit, g); }, r);
    throwIfStopped(stop);
    return result;
}

} // namespace tovak
