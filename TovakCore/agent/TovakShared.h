#pragma once
#include "TovakCore/agent/JsonLines.h"
#include "TovakCore/agent/SharedRecords.h"
#include "TovakCore/base/Json.h"

#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace tovak {

// The files through which the app and the MCP server share review state: five in the event
// folder of a repository's git directory, "app.json" in the app's settings folder. Whole
// documents (sorted keys, pretty printed, slashes unescaped, replaced atomically, left alone when
// the bytes would not change) or JSON-lines files (one compact object per line, only appended).
// Files are private to the user (0600, folders 0700). No state; any thread, any process.
class TovakShared {
public:
    TovakShared() = delete;

    static std::string comments(const std::string& gitDir);
    static std::string replies(const std::string& gitDir);
    static std::string status(const std::string& gitDir);
    static std::string decisions(const std::string& gitDir);
    static std::string reasons(const std::string& gitDir);
    static std::string appState(const std::string& settingsDirectory);

    // The names of the files the app itself writes in the event folder; its repository watcher
    // ignores changes to them. "comment-replies.jsonl" is not among them.
    static const std::set<std::string>& appWrittenFiles();

    // Documents above this size read as nothing.
    static constexpr size_t maxDocumentBytes = size_t(256) << 20;

    // True when written; false when the file already held exactly these bytes (and so keeps its
    // modification time). Throws FileError.
    static bool writeDocument(const Json& value, const std::string& path);
    // Throws FileError.
    static void appendRecord(const Json& value, const std::string& path);
    static std::optional<Json> readDocument(const std::string& path);

    template <class T>
    static bool write(const T& value, const std::string& path) {
        return writeDocument(encode(value), path);
    }
    template <class T>
    static void append(const T& value, const std::string& path) {
        appendRecord(encode(value), path);
    }
    // Records in file order; the limit counts lines (undecodable ones among them make the result
    // shorter). Never fails.
    template <class T>
    static std::vector<T> lines(const std::string& path, std::optional<size_t> limit = std::nullopt) {
        std::vector<T> out;
        for (const auto& line : readJsonLines(path, limit)) {
            auto json = Json::parse(line);
            if (!json) continue;
            if (auto record = decode<T>(*json)) out.push_back(std::move(*record));
        }
        return out;
    }
    // Nothing when the file is absent, unreadable or does not decode as a whole.
    template <class T>
    static std::optional<T> read(const std::string& path) {
        auto json = readDocument(path);
        if (!json) return std::nullopt;
        return decode<T>(*json);
    }

    template <class T>
    static Json encode(const T& value) {
        if constexpr (std::is_same_v<T, Json>) {
            return value;
        } else {
            return value.toJson();
        }
    }
    template <class T>
    static Json encode(const std::vector<T>& values) {
        Json::Array out;
        for (const auto& v : values) out.push_back(encode(v));
        return Json(std::move(out));
    }

private:
    template <class T>
    struct Decoder {
        static std::optional<T> decode(const Json& json) {
            if constexpr (std::is_same_v<T, Json>) {
                return json;
            } else {
                return T::fromJson(json);
            }
        }
    };
    template <class T>
    struct Decoder<std::vector<T>> {
        // One bad element spoils the whole array.
        static std::optional<std::vector<T>> decode(const Json& json) {
            const Json::Array* items = json.arrayPtr();
            if (!items) return std::nullopt;
            std::vector<T> out;
            for (const Json& item : *items) {
                auto v = Decoder<T>::decode(item);
                if (!v) return std::nullopt;
                out.push_back(std::move(*v));
            }
            return out;
        }
    };
    template <class T>
    static std::optional<T> decode(const Json& json) {
        return Decoder<T>::decode(json);
    }
};

} // namespace tovak
