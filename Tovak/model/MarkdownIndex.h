#pragma once
// The headings and tasks of a project's Markdown files, as the reader, the to-do page, the
// palette and the file tree use them. The Markdown area builds and refreshes it per file; the
// model holds the current one and the per-file task counts derived from it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct MarkdownIndex {
    enum class TaskStatus { open, inProgress, done, cancelled };
    struct TaskDates {
        std::optional<std::string> due;
        std::optional<std::string> scheduled;
        std::optional<std::string> done;
        friend bool operator==(const TaskDates&, const TaskDates&) = default;
    };
    struct Entry {
        enum class Kind { heading, task };
        std::string path;  // relative to the project root
        std::int64_t line = 0;  // 0-based
        Kind kind = Kind::heading;
        std::int64_t level = 1;  // heading
        bool done = false;       // task: done or cancelled
        std::string text;
        TaskStatus status = TaskStatus::open;
        TaskDates dates;
        // "notes/todo.md:12"
        std::string id() const { return path + ":" + std::to_string(line); }
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct FileInfo {
        std::int64_t size = 0;
        double modified = 0;  // seconds since 1970
        std::vector<Entry> entries;
        friend bool operator==(const FileInfo&, const FileInfo&) = default;
    };
    std::map<std::string, FileInfo> files;
    std::int64_t revision = 0;
    friend bool operator==(const MarkdownIndex&, const MarkdownIndex&) = default;
};

// Done and total to-do items of one Markdown file, shown beside it in the file tree.
struct TaskCount {
    std::int64_t done = 0;
    std::int64_t total = 0;
    friend bool operator==(const TaskCount&, const TaskCount&) = default;
};

// One task of a project as the to-do page lists it.
struct ProjectTask {
    std::string root;     // the project's root folder
    std::string project;  // its display name
    MarkdownIndex::Entry entry;
    friend bool operator==(const ProjectTask&, const ProjectTask&) = default;
};

} // namespace tovak
