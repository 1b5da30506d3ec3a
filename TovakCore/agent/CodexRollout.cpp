/*
 * Finds the record of one Codex session by its id, reads it, unpacking zstd where needed, and
 * turns its JSON lines into transcript entries. The functions keep no state between calls and
 * chain by their values: home gives the base folder that locate searches, locate gives a path for
 * readFile, and readFile gives the bytes for transcript. Not finding a record is an empty result,
 * and transcript skips lines it cannot use, while readFile throws for a file it cannot return
 * whole.
 */
#include "TovakCore/agent/CodexRollout.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Json.h"
#include "TovakCore/base/Text.h"
#include "TovakCore/base/Unicode.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <zstd.h>

namespace tovak {

namespace {

namespace fs = std::filesystem;

// The two name endings one session's record may have, so a single pass over a folder finds either
// form.
struct Endings {
    std::string plain;
    std::string compressed;
    bool matches(std::string_view name) const { return endsWith(name, plain) || endsWith(name, compressed); }
};

// The first entry of one folder (one level) whose name matches, in listing order.
std::optional<std::string> findInFolder(const std::string& folder, const Endings& endings) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be opened counts as holding no match, so locate can probe days that
    // have no folder.
    if (!dir) return std::nullopt;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (endings.matches(name)) return joinPath(folder, name);
    }
    return std::nullopt;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last and keeps month lengths regular.
    // 2024-02-29 becomes year 2023, era 5, year of era 23, day of year 365, and so day 19782.
    y -= m <= 2;
    // Division truncates toward zero; subtracting 399 first makes negative years round down to
    // their own era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil, so that a day can be moved across month and year ends. Day 19783
// gives day 0 of a year that starts in March, which is 2024-03-01.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so they get their civil year back
    // here.
    y += m <= 2;
}

// Parts without a text are passed over. Missing content or content that is no array gives an empty
// string, which makes transcript drop the message.
std::string contentText(const Json& item) {
    const Json* content = item.find("content");
    if (!content || !content->arrayPtr()) return {};
    std::vector<std::string> texts;
    for (const Json& part : *content->arrayPtr()) {
        if (auto text = part.stringAt("text")) texts.push_back(*text);
    }
    return join(texts, "\n");
}

std::string commandText(const Json& item) {
    const Json* command = item.find("command");
    if (!command || !command->arrayPtr()) return {};
    std::vector<std::string> words;
    for (const Json& word : *command->arrayPtr()) {
        if (word.isString()) words.push_back(*word.stringPtr());
    }
    // "bash -lc <script>": the script is what the user wants to see.
    if (words.size() >= 3 && startsWith(words[words.size() - 2], "-")) return words.back();
    return join(words, " ");
}

// Sizes from 1 MiB up are shown in whole MiB, rounded down; smaller limits are shown in bytes so
// that they don't read as 0 MiB.
std::string tooLargeText(const std::string& path, size_t limit) {
    std::string size = limit >= (size_t(1) << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " 字节";
    return "Codex 会话记录超过 " + size + "：" + path;
}

} // namespace

// Looks in the map it is given, not in this process's own environment. An empty CODEX_HOME counts
// as unset.
std::string CodexRollout::home(const std::map<std::string, std::string>& environment) {
    auto it = environment.find("CODEX_HOME");
    if (it != environment.end() && !it->second.empty()) return it->second;
    return joinPath(homeDirectory(), ".codex");
}

// A version 7 UUID begins with 48 bits of Unix time in milliseconds. An id starting
// 018bcfe5-6800-7 gives 1700000000000 ms, returned as 1700000000.0 seconds. Other ids give
// nothing, and locate then goes without the day folders.
std::optional<double> CodexRollout::startDate(std::string_view id) {
    std::string compact;
    for (char c : id) {
        if (c != '-') compact.push_back(c);
    }
    if (compact.size() != 32 || compact[12] != '7') return std::nullopt;
    std::string millis = compact.substr(0, 12);
    // strtoull would stop quietly at the first bad digit and return a wrong time, so the digits
    // are checked first. Twelve of them cannot overflow it.
    if (!isAsciiHex(millis)) return std::nullopt;
    return static_cast<double>(std::strtoull(millis.c_str(), nullptr, 16)) / 1000.0;
}

// Goes from cheap to costly: the day folder the id points to, its neighbours, the archive, then
// the whole sessions tree. The dash before the id keeps a name whose last part merely ends in the
// same characters from matching.
std::optional<std::string> CodexRollout::locate(std::string_view id, const std::string& home) {
    Endings endings{"-" + std::string(id) + ".jsonl", "-" + std::string(id) + ".jsonl.zst"};
    std::string sessions = joinPath(home, "sessions");
    if (auto start = startDate(id)) {
        time_t seconds = static_cast<time_t>(*start);
        tm local{};
        if (::localtime_r(&seconds, &local)) {
            long long day = daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                          static_cast<unsigned>(local.tm_mday));
            // The day comes from this process's local time zone. A folder named under another zone
            // can be a day off, so both neighbours are tried after the likeliest one.
            for (int offset : {0, -1, 1}) {
                long long y;
                unsigned m, d;
                civilFromDays(day + offset, y, m, d);
                char folder[64];
                std::snprintf(folder, sizeof folder, "%04lld/%02u/%02u", y, m, d);
                if (auto found = findInFolder(joinPath(sessions, folder), endings)) return found;
            }
        }
    }
    if (auto found = findInFolder(joinPath(home, "archived_sessions"), endings)) return found;
    std::error_code ec;
    fs::recursive_directory_iterator it(sessions, fs::directory_options::skip_permission_denied, ec);
    if (ec) return std::nullopt;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (endings.matches(it->path().filename().string())) return it->path().string();
    }
    return std::nullopt;
}

// Collects two lists in one pass, completed items and plain messages, and returns only one of
// them. Bad JSON and other kinds of event are skipped, so one damaged line doesn't cost the rest.
ACPTranscript CodexRollout::transcript(std::string_view bytes, std::string_view id,
                                       const std::optional<std::string>& root) {
    std::vector<ACPTranscript::Entry> items;
    std::vector<ACPTranscript::Entry> messages;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed is still tried; if it was cut off midway, it fails to
        // parse and is skipped.
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        auto json = Json::parse(line);
        if (!json || !json->isObject()) continue;
        auto type = json->stringAt("type");
        const Json* payload = json->find("payload");
        if (!type || *type != "event_msg" || !payload || !payload->isObject()) continue;
        // An event that names no thread is accepted; only one naming a different thread is
        // dropped.
        if (auto thread = payload->stringAt("thread_id"); thread && *thread != id) continue;
        auto payloadType = payload->stringAt("type");
        if (!payloadType) continue;

        if (*payloadType == "user_message" || *payloadType == "agent_message") {
            auto message = payload->stringAt("message");
            if (!message) continue;
            bool user = *payloadType == "user_message";
            messages.emplace_back(std::string(user ? "user-" : "agent-") + std::to_string(messages.size()),
                                  user ? ACPTranscript::Kind::user : ACPTranscript::Kind::agent, *message);
            continue;
        }
        if (*payloadType != "item_completed") continue;
        const Json* item = payload->find("item");
        if (!item || !item->isObject()) continue;
        auto itemType = item->stringAt("type");
        if (!itemType) continue;
        // The number is the entry's place in the list, so ids are unique within it and the same
        // bytes give the same ids again.
        std::string entryId = *itemType + "-" + std::to_string(items.size());
        if (*itemType == "UserMessage" || *itemType == "AgentMessage") {
            std::string text = contentText(*item);
            if (text.empty()) continue;
            items.emplace_back(entryId, *itemType == "UserMessage" ? ACPTranscript::Kind::user : ACPTranscript::Kind::agent,
                               std::move(text));
        } else if (*itemType == "CommandExecution") {
            items.emplace_back(entryId, ACPTranscript::Kind::tool, "运行 " + graphemePrefix(commandText(*item), 200),
                               "completed", "execute");
        } else if (*itemType == "FileChange") {
            std::vector<std::string> paths;
            if (const Json::Object* changes = item->find("changes") ? item->find("changes")->objectPtr() : nullptr) {
                for (const auto& [path, change] : *changes) paths.push_back(path);
            }
            std::sort(paths.begin(), paths.end());
            if (root) {
                // The slash limits the match to whole folder names: with root /work/app,
                // /work/app/src/a.c becomes src/a.c, while /work/app2/b.c stays as it is.
                std::string prefix = *root + "/";
                for (auto& path : paths) {
                    if (startsWith(path, prefix)) path = path.substr(prefix.size());
                }
            }
            std::string text = paths.size() == 1 ? "改了 " + paths.front()
                                                 : "改了 " + std::to_string(paths.size()) + " 个文件";
            items.emplace_back(entryId, ACPTranscript::Kind::tool, std::move(text), "completed", "edit",
                               std::move(paths));
        } else if (*itemType == "McpToolCall") {
            std::vector<std::string> parts;
            if (auto server = item->stringAt("server")) parts.push_back(*server);
            if (auto tool = item->stringAt("tool")) parts.push_back(*tool);
            std::string name = join(parts, ".");
            items.emplace_back(entryId, ACPTranscript::Kind::tool, "调用 " + (name.empty() ? std::string("MCP 工具") : name),
                               "completed", "other");
        }
    }
    ACPTranscript transcript;
    // Messages serve only when no item was kept. Merging both lists could show the same message
    // twice.
    transcript.entries = items.empty() ? std::move(messages) : std::move(items);
    return transcript;
}

// The limit holds twice for a .zst file: for its size on disk and for the unpacked text.
std::string CodexRollout::readFile(const std::string& path, size_t limit) {
    BoundedRead r = readFileBounded(path, limit);
    switch (r.status) {
    case BoundedRead::Status::ok: break;
    case BoundedRead::Status::missing: throw CodexRolloutError("Codex 会话记录不存在：" + path);
    case BoundedRead::Status::tooLarge: throw CodexRolloutError(tooLargeText(path, limit));
    case BoundedRead::Status::notRegular:
    case BoundedRead::Status::symlink: throw CodexRolloutError("Codex 会话记录不是普通文件：" + path);
    case BoundedRead::Status::error: throw FileError("读取文件", path, r.error);
    }
    if (!endsWith(path, ".zst")) return std::move(r.data);

    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) throw CodexRolloutError("Codex 会话记录无法解压：" + path);
    std::string out;
    std::vector<char> buffer(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input{r.data.data(), r.data.size(), 0};
    // Holds zstd's last result, which is 0 only once a frame is fully decoded and flushed.
    size_t pending = r.data.empty() ? 1 : 0; // an empty file is no zstd stream
    while (input.pos < input.size) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        size_t result = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(result)) {
            throw CodexRolloutError("Codex 会话记录无法解压：" + path + "\n" + ZSTD_getErrorName(result));
        }
        // Checked chunk by chunk, so a small file that inflates without end stops at the limit.
        if (out.size() + output.pos > limit) throw CodexRolloutError(tooLargeText(path, limit));
        out.append(buffer.data(), output.pos);
        pending = result;
    }
    // Input that ended inside a frame is refused, so a caller doesn't take half a record for a
    // whole one.
    if (pending != 0) throw CodexRolloutError("Codex 会话记录不完整：" + path);
    return out;
}

} // namespace tovak
