/*
 * Hides credentials in remote addresses, and lists, checks, adds, removes and restores the remotes
 * of a repository through git commands. Reads start from the local config listing, which is split
 * into key and value entries and searched by key. Before a removal, the remote's config, the
 * branch settings that point at it and its tracking refs are gathered into one record. Adding,
 * removing and undoing each return a step holding a record to restore and a record to take away,
 * and undoing swaps the two, so an undo can itself be undone.
 */
#include "TovakCore/git/GitRepository.h"

#include "TovakCore/git/BranchSupport.h"

#include "TovakCore/base/Unicode.h"

#include <algorithm>
#include <set>

namespace tovak {

using namespace gitops;

namespace {

const char* const kBullets = "\u2022\u2022\u2022";

// Plain ASCII ranges, so a byte of a multi-byte character ends the scheme when maskURLs walks back
// from "://".
bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Quotes and angle brackets end an address because messages often wrap it in them; the closing
// mark then stays outside the masked part.
bool endsToken(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '`';
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

} // namespace

std::string GitRemote::displayURL(std::string_view url) {
    size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    size_t userStart = scheme + 3;
    size_t at = url.find('@', userStart);
    if (at == std::string_view::npos) return std::string(url);
    std::string_view user = url.substr(userStart, at - userStart);
    if (user.find('/') != std::string_view::npos || user.empty()) return std::string(url);
    size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
        // The colon's position counts from the start of the user part, hence the added userStart;
        // the extra 1 keeps the colon itself.
        return std::string(url.substr(0, userStart + colon + 1)) + kBullets + std::string(url.substr(at));
    }
    // A user part alone is how access tokens are written into addresses ("https://token@host/…").
    // Over ssh it is the login name, which is no secret and which the user needs to see.
    const std::string schemeName = asciiLower(url.substr(0, scheme));
    // Only a bare login gets this far; a password in an ssh address was already replaced above.
    if (schemeName == "ssh" || schemeName == "git+ssh" || schemeName == "ssh+git") return std::string(url);
    return std::string(url.substr(0, userStart)) + kBullets + std::string(url.substr(at));
}

// Finds each "://", widens it in both directions to the whole address and passes that through
// displayURL. Everything before copied is already in the output, so the walk back stops there and
// no text is written twice.
std::string GitRemote::maskURLs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t search = 0;
    while (true) {
        size_t mark = text.find("://", search);
        if (mark == std::string_view::npos) break;
        size_t start = mark;
        while (start > copied && isSchemeChar(text[start - 1])) --start;
        size_t end = mark + 3;
        while (end < text.size() && !endsToken(text[end])) ++end;
        out.append(text.substr(copied, start - copied));
        out.append(displayURL(text.substr(start, end - start)));
        copied = end;
        search = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Returns the message for the first problem found, or nothing when both values can be used. Both
// are trimmed here for the check only, so a caller has to trim again before handing them to git,
// as addRemote does.
std::optional<std::string> GitRepository::remoteProblem(std::string_view typedName, std::string_view typedURL,
                                                        const std::vector<std::string>& existing) {
    const std::string name(trimWhitespaceAndNewlines(typedName));
    const std::string url(trimWhitespaceAndNewlines(typedURL));
    if (name.empty()) return std::string("填一个名字，常用 origin 或 upstream");
    if (std::find(existing.begin(), existing.end(), name) != existing.end()) return "已经有叫 " + name + " 的远端了";

    // The name becomes a part of refs/remotes/<name>/, so it has to keep git's rules for ref
    // names.
    bool bad = startsWith(name, "-") || startsWith(name, ".") || startsWith(name, "/") || endsWith(name, "/") ||
               endsWith(name, ".") || endsWith(name, ".lock") || contains(name, "..") || contains(name, "//") ||
               contains(name, "@{");
    size_t pos = 0;
    while (!bad && pos < name.size()) {
        // Whole code points are read, not bytes, so that whitespace outside ASCII is caught too.
        char32_t c = nextCodePoint(name, pos);
        bad = isWhitespaceOrNewline(c) || c < 32 || c == 127 || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' ||
              c == '[' || c == '\\';
    }
    if (bad) return std::string("名字里不能有空格和 ~ ^ : ? * [ \\ 这些符号");

    if (url.empty()) return std::string("填远端地址，例如 git@github.com:owner/repository.git");
    bool badURL = startsWith(url, "-");
    pos = 0;
    while (!badURL && pos < url.size()) badURL = isLineBreak(nextCodePoint(url, pos));
    if (badURL) return std::string("地址不对");
    return std::nullopt;
}

std::vector<RemoteRecord::Entry> GitRepository::localConfigEntries(const GitProcess& runner) {
    std::vector<RemoteRecord::Entry> entries;
    // With --null, a line feed separates key from value and a NUL ends the entry. Only the first
    // line feed splits, so values may hold more of them; a key set without a value has none and
    // gets an empty one.
    for (const std::string& chunk : splitNonEmpty(run(runner, {"config", "--local", "--null", "--list"}).text(), '\0')) {
        size_t lf = chunk.find('\n');
        if (lf == std::string::npos) entries.push_back({chunk, ""});
        else entries.push_back({chunk.substr(0, lf), chunk.substr(lf + 1)});
    }
    return entries;
}

std::vector<GitRemote> GitRepository::remotes() {
    Operation op(*this);
    GitProcess r = runner();
    std::vector<GitRemote> list;
    std::map<std::string, size_t> index;
    std::map<std::string, std::string> pushURLs;
    for (const RemoteRecord::Entry& entry : localConfigEntries(r)) {
        if (!startsWith(entry.key, "remote.")) continue;
        std::string rest = entry.key.substr(7);
        // A remote's name may contain dots, so the last dot separates it from the variable:
        // "my.fork.url" gives "my.fork" and "url".
        size_t dot = rest.rfind('.');
        if (dot == std::string::npos) continue;
        std::string name = rest.substr(0, dot);
        std::string variable = rest.substr(dot + 1);
        if (variable == "url") {
            if (!index.count(name)) {
                index.emplace(name, list.size());
                list.push_back(GitRemote{name, entry.value, std::nullopt});
            }
        } else if (variable == "pushurl") {
            // Kept aside until the loop ends, because a pushurl may be listed before its url. A
            // remote with a pushurl but no url is not returned.
            pushURLs.try_emplace(name, entry.value);
        }
    }
    for (GitRemote& remote : list) {
        auto it = pushURLs.find(remote.name);
        if (it != pushURLs.end()) remote.pushURL = it->second;
    }
    return list;
}

RemoteRecord GitRepository::readRemoteRecord(const std::string& name, const GitProcess& runner) {
    std::vector<RemoteRecord::Entry> entries = localConfigEntries(runner);
    RemoteRecord record;
    record.name = name;
    const std::string prefix = "remote." + name + ".";
    std::set<std::string> branchPrefixes;
    for (const RemoteRecord::Entry& entry : entries) {
        // The prefix for "a" also matches "remote.a.b.url", which belongs to the remote "a.b"; a
        // further dot after the prefix rules it out.
        if (startsWith(entry.key, prefix) && entry.key.find('.', prefix.size()) == std::string::npos) {
            record.config.push_back(entry);
        }
        if (startsWith(entry.key, "branch.") && (endsWith(entry.key, ".remote") || endsWith(entry.key, ".pushremote")) &&
            entry.value == name) {
            branchPrefixes.insert(entry.key.substr(0, entry.key.rfind('.')));
        }
    }
    // A second pass is needed because a branch's merge entry may come before the remote entry that
    // ties the branch to this remote.
    for (const RemoteRecord::Entry& entry : entries) {
        size_t dot = entry.key.rfind('.');
        if (dot == std::string::npos || !branchPrefixes.count(entry.key.substr(0, dot))) continue;
        std::string variable = entry.key.substr(dot + 1);
        if (variable == "remote" || variable == "merge" || variable == "pushremote") record.upstreams.push_back(entry);
    }
    // The trailing slash keeps "a" from matching the refs of "ab". For an ordinary ref %(symref)
    // is empty, but the space before it remains, so the second search still succeeds.
    GitOutput refs = run(runner, {"for-each-ref", "--format=%(objectname) %(refname) %(symref)", "refs/remotes/" + name + "/"});
    const std::string listing = refs.text();
    for (std::string_view line : splitView(listing, "\n")) {
        if (line.empty()) continue;
        size_t first = line.find(' ');
        if (first == std::string_view::npos) continue;
        size_t second = line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        RemoteRecord::Ref ref;
        ref.object = std::string(line.substr(0, first));
        ref.name = std::string(line.substr(first + 1, second - first - 1));
        std::string_view symbolic = line.substr(second + 1);
        if (!symbolic.empty()) ref.symbolic = std::string(symbolic);
        record.refs.push_back(std::move(ref));
    }
    return record;
}

UndoStep GitRepository::addRemote(const std::string& typedName, const std::string& typedURL) {
    Operation op(*this);
    GitProcess r = runner();
    const std::string name = trimmed(typedName);
    const std::string url = trimmed(typedURL);
    std::vector<std::string> names;
    // remotes() starts its own Operation while this one is held, so Operation must allow nesting.
    for (const GitRemote& remote : remotes()) names.push_back(remote.name);
    if (std::optional<std::string> hint = remoteProblem(name, url, names)) throw TovakError::unsupported(*hint + "。");
    if (probe(r, {"remote", "add", "--", name, url}).status != 0) {
        throw TovakError::unsupported("「" + name + "」不是有效的远端名。");
    }
    // Read back after git has added it, so the record includes what git wrote itself, such as the
    // fetch setting.
    return UndoStep::remote(std::nullopt, readRemoteRecord(name, r));
}

RemoteRecord GitRepository::remoteRecord(const std::string& name) {
    Operation op(*this);
    GitProcess r = runner();
    std::vector<GitRemote> list = remotes();
    // An unknown name has to be refused here, since readRemoteRecord would just return a record
    // with nothing in it.
    if (std::none_of(list.begin(), list.end(), [&](const GitRemote& remote) { return remote.name == name; })) {
        throw TovakError::unsupported("远端「" + name + "」不存在。");
    }
    return readRemoteRecord(name, r);
}

UndoStep GitRepository::removeRemote(const std::string& name) {
    Operation op(*this);
    // Must come before the removal, which also deletes the tracking refs and the branch settings.
    RemoteRecord record = remoteRecord(name);
    run(runner(), {"remote", "remove", "--", name});
    return UndoStep::remote(std::move(record), std::nullopt);
}

UndoStep GitRepository::undoRemote(const std::optional<RemoteRecord>& restore, const std::optional<RemoteRecord>& current) {
    Operation op(*this);
    GitProcess r = runner();
    std::set<std::string> existing;
    for (const RemoteRecord::Entry& entry : localConfigEntries(r)) {
        // 11 is the length of "remote." plus ".url", so an empty name is skipped:
        // "remote.origin.url" has 17 characters and leaves the 6 of "origin".
        if (startsWith(entry.key, "remote.") && endsWith(entry.key, ".url") && entry.key.size() > 11) {
            existing.insert(entry.key.substr(7, entry.key.size() - 11));
        }
    }
    std::optional<RemoteRecord> fresh;
    if (current) {
        if (!existing.count(current->name)) throw TovakError::unsupported("远端「" + current->name + "」已经不在了。");
        // Read again rather than taken from the argument, so the returned step also covers changes
        // made since the record was captured.
        fresh = readRemoteRecord(current->name, r);
        run(r, {"remote", "remove", "--", current->name});
    }
    if (restore) {
        // The set was filled before the removal above, so the name just removed is still in it and
        // has to be let through.
        if (existing.count(restore->name) && !(current && current->name == restore->name)) {
            throw TovakError::unsupported("现在又有了叫 " + restore->name + " 的远端，先删掉它再撤销。");
        }
        // "--": a recorded value may begin with "-" and must not reach git as an option.
        for (const RemoteRecord::Entry& entry : restore->config) run(r, {"config", "--local", "--add", "--", entry.key, entry.value});
        // Replacing overwrites a value that still stands instead of adding a second one beside it.
        for (const RemoteRecord::Entry& entry : restore->upstreams) {
            run(r, {"config", "--local", "--replace-all", "--", entry.key, entry.value});
        }
        // Ordinary refs come first, so that a symbolic ref such as origin/HEAD finds its target.
        // The status is not looked at: a ref git refuses does not stop the rest.
        for (const RemoteRecord::Ref& ref : restore->refs) {
            if (!ref.symbolic) probe(r, {"update-ref", "-m", "Tovak：撤销", ref.name, ref.object, ""});
        }
        for (const RemoteRecord::Ref& ref : restore->refs) {
            if (ref.symbolic) probe(r, {"symbolic-ref", ref.name, *ref.symbolic});
        }
    }
    return UndoStep::remote(fresh, restore);
}

} // namespace tovak
