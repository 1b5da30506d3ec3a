/*
 * Keeps a log of AI events as JSON lines under the git directory, and turns outside paths and ids
 * into names that can be used there. locate finds the work tree and git directory for a starting
 * path, while patchPaths and safeRelativePath extract paths and reduce them to ones below the
 * root. append writes an event through AIEvent::toJson; readEvents reads on from a byte offset and
 * passes the bytes to parse, which rebuilds events with AIEvent::fromJson. The caller keeps the
 * returned offset for its next read. batch uses safe to turn an id into a folder name.
 */
#include "TovakCore/agent/AIEventStore.h"

#include "TovakCore/agent/JsonLines.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Sha256.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tovak {

namespace {

// Serves both directions, writing and reading. The names are stored in the log, so after a rename
// here parse would skip older records of that kind.
constexpr std::pair<AIEvent::Kind, std::string_view> eventKindNames[] = {
    {AIEvent::Kind::start, "start"},
    {AIEvent::Kind::edit, "edit"},
    {AIEvent::Kind::stop, "stop"},
    {AIEvent::Kind::waiting, "waiting"},
};

// A missing or null optional string is absent; any other type spoils the record.
bool readOptionalString(const Json& json, std::string_view key, std::optional<std::string>& out) {
    const Json* v = json.find(key);
    if (!v || v->isNull()) return true;
    if (!v->isString()) return false;
    out = *v->stringPtr();
    return true;
}

// A relative path is taken from the process's working directory, or from "/" when that cannot be
// read or does not fit the buffer.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return normalizePath(path);
    char buffer[4096];
    std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    return normalizePath(joinPath(cwd, path));
}

// Letters and numbers of any script pass, such as "é", "中" or "½". Dots, slashes and spaces do
// not, so a name built by safe cannot be ".." or contain a separator.
bool keptCharacter(UChar32 c) {
    if (c == '-' || c == '_') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

std::string_view AIEvent::kindName(Kind kind) {
    for (const auto& [k, name] : eventKindNames) {
        if (k == kind) return name;
    }
    return "start";
}

std::optional<AIEvent::Kind> AIEvent::kindFromName(std::string_view name) {
    for (const auto& [k, n] : eventKindNames) {
        if (n == name) return k;
    }
    return std::nullopt;
}

AIEvent::AIEvent(double t_, Kind kind_, std::string session_, std::string batch_, std::optional<std::string> path_,
                 std::optional<std::string> tool_, std::optional<std::string> prompt_,
                 std::optional<std::string> agent_, std::optional<std::string> message_)
    : t(t_), kind(kind_), session(std::move(session_)), batch(std::move(batch_)), path(std::move(path_)),
      tool(std::move(tool_)), prompt(std::move(prompt_)), agent(std::move(agent_)), message(std::move(message_)) {}

// Optional fields without a value are left out and not written as null; fromJson reads both forms
// as absent.
Json AIEvent::toJson() const {
    Json out = Json::object({{"t", t}, {"kind", std::string(kindName(kind))}, {"session", session}, {"batch", batch}});
    if (path) out.set("path", *path);
    if (tool) out.set("tool", *tool);
    if (prompt) out.set("prompt", *prompt);
    if (agent) out.set("agent", *agent);
    if (message) out.set("message", *message);
    return out;
}

// All or nothing: t, kind, session and batch must be present with the right type and a known kind,
// or the record is dropped. Unknown keys are ignored.
std::optional<AIEvent> AIEvent::fromJson(const Json& json) {
    if (!json.isObject()) return std::nullopt;
    const Json* t = json.find("t");
    if (!t || !t->isNumber()) return std::nullopt;
    auto kindText = json.stringAt("kind");
    if (!kindText) return std::nullopt;
    auto kind = kindFromName(*kindText);
    if (!kind) return std::nullopt;
    auto session = json.stringAt("session");
    auto batch = json.stringAt("batch");
    if (!session || !batch) return std::nullopt;
    AIEvent event;
    event.t = *t->number();
    event.kind = *kind;
    event.session = std::move(*session);
    event.batch = std::move(*batch);
    if (!readOptionalString(json, "path", event.path) || !readOptionalString(json, "tool", event.tool) ||
        !readOptionalString(json, "prompt", event.prompt) || !readOptionalString(json, "agent", event.agent) ||
        !readOptionalString(json, "message", event.message)) {
        return std::nullopt;
    }
    return event;
}

// The base class is built before the members, so the lambda reads the constructor's parameters and
// not kind_ and path_, which do not exist yet.
SnapshotError::SnapshotError(Kind kind, const std::string& path)
    : LocalizedError([&] {
          switch (kind) {
          case Kind::corruptFile: return "快照的格式无法识别：" + path;
          case Kind::noPermission: return "快照记录的路径不是仓库里的安全路径：" + path;
          case Kind::writeUnknown: return "无法在快照里记下缺失的文件：" + path;
          case Kind::fileExists: return "快照已经存在，不能覆盖：" + path;
          }
          return path;
      }()),
      kind_(kind), path_(path) {}

std::string AIEventStore::directory(const std::string& gitDir) { return joinPath(gitDir, directoryName); }

std::string AIEventStore::events(const std::string& gitDir) { return joinPath(directory(gitDir), "events.jsonl"); }

std::string AIEventStore::errorLog(const std::string& gitDir) { return joinPath(directory(gitDir), "hook-errors.log"); }

std::string AIEventStore::batch(std::string_view id, const std::string& gitDir) {
    return joinPath(joinPath(directory(gitDir), "batches"), safe(id));
}

// Replaces each character that is not kept with "_", cuts the result to the caps and, if anything
// changed, adds a digest of the whole id. "a_b" stays "a_b", while "a/b" becomes "a_b_" plus 16
// hex digits, so the two ids do not share a folder. An empty id throws.
std::string AIEventStore::safe(std::string_view id) {
    if (id.empty()) throw InvalidBatchIdError();
    // The digest is written in characters this function keeps and the name with it stays within
    // both caps, so a name that is already safe comes back unchanged: a batch id built from safe
    // parts names its own folder.
    constexpr size_t digestCharacters = 16;
    // One "_" and 16 hex digits make 17, which counts the same in characters and in bytes because
    // they are all ASCII.
    constexpr size_t suffixSize = 1 + digestCharacters;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())));
    UErrorCode status = U_ZERO_ERROR;
    // Each thread has its own iterator, because setText changes its state. It is created once per
    // thread, so a failed creation stays null for that thread's later calls.
    thread_local std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    bool changed = false;
    // Where the name stood when it last fitted beside a suffix, should one be needed after all.
    size_t fitsSuffix = 0;
    size_t characters = 0;
    if (!breaks) {
        changed = true; // cannot tell characters apart: rely on the digest alone
    } else {
        breaks->setText(text);
        int32_t from = breaks->first();
        for (int32_t to = breaks->next(); to != icu::BreakIterator::DONE; from = to, to = breaks->next()) {
            std::string part;
            // The first code point decides for the whole user-visible character: "e" followed by a
            // combining accent is kept as one unit, and a symbol made of several code points
            // becomes a single "_".
            if (keptCharacter(text.char32At(from))) {
                text.tempSubStringBetween(from, to).toUTF8String(part);
            } else {
                part = "_";
                changed = true;
            }
            // Tested before appending, so a cut falls between whole characters and does not split
            // a UTF-8 sequence.
            if (characters == maxNameCharacters || out.size() + part.size() > maxNameBytes) {
                changed = true; // cut
                break;
            }
            out += part;
            ++characters;
            // With a cap of N characters the last point noted here is at most N - 17. An id that
            // fits the cap unchanged may still use all N, as it needs no suffix.
            if (characters + suffixSize <= maxNameCharacters && out.size() + suffixSize <= maxNameBytes) {
                fitsSuffix = out.size();
            }
        }
    }
    // Text that was not UTF-8 comes back from ICU with replacement characters.
    if (!changed && out != id) changed = true;
    if (!changed) return out;
    out.resize(std::min(out.size(), fitsSuffix));
    // The digest is taken from the original id and not from the shortened text, so long ids that
    // differ only after the cut still get different names.
    return out + "_" + sha256Hex(id).substr(0, digestCharacters);
}

// Walks upward from the given path to the nearest ".git". The start need not exist: no ".git" is
// found below a missing folder, so the walk simply moves to its parent. "/" itself is not
// examined.
std::optional<AIEventStore::Location> AIEventStore::locate(const std::string& from) {
    std::string current = absolutePath(from);
    struct stat st;
    if (::stat(current.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) current = parentPath(current);
    for (;;) {
        if (current == "/") return std::nullopt;
        std::string dotGit = joinPath(current, ".git");
        if (::stat(dotGit.c_str(), &st) != 0) {
            current = parentPath(current);
            continue;
        }
        if (S_ISDIR(st.st_mode)) return Location{current, dotGit};
        // A ".git" that is a file points to the git directory elsewhere, as in linked work trees
        // and submodules. If it cannot be read or lacks the "gitdir:" prefix the search ends here,
        // without trying outer folders.
        auto real = resolvedPath(dotGit);
        if (!real) return std::nullopt;
        BoundedRead r = readFileBounded(*real, 65536);
        if (!r.ok()) return std::nullopt;
        auto text = decodeUtf8Strict(r.data);
        if (!text || !startsWith(*text, "gitdir:")) return std::nullopt;
        std::string named(trimWhitespaceAndNewlines(std::string_view(*text).substr(7)));
        // A relative target counts from the folder that holds the ".git" file, not from the
        // working directory: "../x" found in /r/sub is joined to /r/sub before it is normalized.
        std::string gitDir = !named.empty() && named.front() == '/' ? named : joinPath(current, named);
        return Location{current, normalizePath(gitDir)};
    }
}

// Handles complete lines only. For "ab\ncd" the last line feed is at 2, so consumed is 3 and "cd"
// waits for a later read. "ab" is no valid event and is dropped, but it still counts as consumed,
// so a bad line is not read again.
AIEventStore::Parsed AIEventStore::parse(std::string_view bytes) {
    Parsed parsed;
    size_t last = bytes.rfind('\n');
    if (last == std::string_view::npos) return parsed;
    parsed.consumed = last + 1;
    size_t start = 0;
    while (start <= last) {
        size_t end = bytes.find('\n', start);
        if (end > start) {
            if (auto json = Json::parse(bytes.substr(start, end - start))) {
                if (auto event = AIEvent::fromJson(*json)) parsed.events.push_back(std::move(*event));
            }
        }
        start = end + 1;
    }
    return parsed;
}

// Gives the path relative to `root`, or nothing when it may not be used. With the root /r and the
// cwd /r/src, "a.c" becomes "src/a.c". The answer describes the disk at the time of the call, so
// code that opens the file later must guard against links again.
std::optional<std::string> AIEventStore::safeRelativePath(std::string_view path, const std::string& cwd,
                                                          const std::string& root) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string rootPath = absolutePath(root);
    std::string resolved =
        path.front() == '/' ? normalizePath(path) : absolutePath(joinPath(absolutePath(cwd), path));
    // The trailing "/" keeps /r2/x from counting as below /r, and it also rules out the root
    // itself.
    std::string prefix = rootPath + "/";
    if (!startsWith(resolved, prefix)) return std::nullopt;
    std::string candidate = resolved.substr(prefix.size());
    std::vector<std::string> parts = splitNonEmpty(candidate, '/');
    if (parts.empty()) return std::nullopt;
    // Refuses ".git" at any depth, which covers nested repositories as well.
    for (const auto& part : parts) {
        if (part == ".git") return std::nullopt;
    }
    std::string walked = rootPath;
    struct stat st;
    for (size_t i = 0; i < parts.size(); ++i) {
        walked += "/" + parts[i];
        // A missing component is allowed, because the path may name a file that has been deleted
        // or not yet created. What does exist must be a real folder on the way and no link
        // anywhere, the last component included.
        if (::lstat(walked.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) return std::nullopt;
        if (i + 1 < parts.size() && !S_ISDIR(st.st_mode)) return std::nullopt;
    }
    if (::lstat(resolved.c_str(), &st) != 0) return candidate;
    if (S_ISREG(st.st_mode)) return candidate;
    return std::nullopt;
}

// Collects the names from the file headers in order of first appearance, each once. A moved file
// gives both its old and its new name. They are returned as written, neither resolved nor checked
// against a root.
std::vector<std::string> AIEventStore::patchPaths(std::string_view patch) {
    static constexpr std::string_view headers[] = {"*** Add File: ", "*** Update File: ", "*** Delete File: ",
                                                   "*** Move to: "};
    std::vector<std::string> paths;
    // Every line feed ends a line, a CR LF pair too: a patch with Windows line ends must not
    // read as one long line whose "path" runs through the following headers.
    for (std::string_view raw : splitView(patch, "\n")) {
        std::string_view line = trimNewlines(raw);
        for (std::string_view header : headers) {
            if (!startsWith(line, header)) continue;
            std::string rest(line.substr(header.size()));
            if (!rest.empty() && std::find(paths.begin(), paths.end(), rest) == paths.end()) paths.push_back(rest);
            break;
        }
    }
    return paths;
}

void AIEventStore::append(const AIEvent& event, const std::string& gitDir) {
    appendJsonLine(events(gitDir), event.toJson().data());
}

// Reads at most maxBytes of new log from `offset`. If the log cannot be opened or is no regular
// file, the result has no events and the same offset, so the caller can simply try again later.
AIEventStore::Read AIEventStore::readEvents(const std::string& gitDir, std::uint64_t offset, size_t maxBytes) {
    Read result;
    result.offset = offset;
    std::string path = events(gitDir);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return result;
    // Closes the descriptor on every return below; the pointer only refers to the local `fd`, and
    // nothing is freed.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return result;
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // A log shorter than what was read before is a new log.
    if (size < offset) offset = 0;
    // Relies on the reset above: both values are unsigned, so a size of 300 with an offset of 500
    // would otherwise wrap to a huge difference.
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(size - offset, maxBytes));
    std::string bytes(want, '\0');
    size_t have = 0;
    while (have < want) {
        ssize_t n = ::pread(fd, bytes.data() + have, want - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the loop, and the bytes read so far are still parsed.
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    Parsed parsed = parse(bytes);
    size_t consumed = parsed.consumed;
    // With maxBytes 1000 and 1000 bytes without a line feed, the offset moves on by 1000;
    // otherwise each call would read the same block forever. A shorter read without a line feed is
    // a line still being written, so the offset stays and the next call sees it whole.
    if (consumed == 0 && have == maxBytes && maxBytes > 0) consumed = have; // a line too long to be an event
    result.events = std::move(parsed.events);
    // Counts from the offset actually used, which is 0 after a reset, so the caller follows the
    // new log from there.
    result.offset = offset + consumed;
    return result;
}

} // namespace tovak
