#pragma once
// The all-terminals list: every terminal the user has, the app's own local tabs and every
// session the background service keeps, grouped under the project that owns it, plus one group
// of sessions no project owns. Plain values built by TerminalModel::makeAllTerminalList, so the
// sheet and the row actions share one picture and tests can build one by hand.
#include "Tovak/workspace/ProjectPreferences.h"

#include "TovakCore/pty/PTYProtocol.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovak {

struct AllTerminalRow {
    Uuid id;
    std::optional<std::string> projectPath;
    std::string title;
    std::string directory;
    std::string displayDirectory;
    std::optional<std::string> runningProgram;
    std::optional<std::string> commandLine;
    std::optional<std::string> foregroundName;
    double createdAt = 0; // seconds since 2001-01-01 UTC, as the service records it
    bool isRunning = false;
    bool hasExited = false;
    std::optional<std::int32_t> exitCode;
    std::optional<PTYProtocol::Session> background;

    // Alive and waiting for input.
    bool isIdle() const { return isRunning && !hasExited && !runningProgram; }
    // What the row says it runs: the command line, else the program, else "空闲" or "终端".
    std::string label() const;
    friend bool operator==(const AllTerminalRow&, const AllTerminalRow&) = default;
};

struct AllTerminalGroup {
    std::optional<ProjectPreferences> project;
    bool isWorktree = false;
    std::vector<AllTerminalRow> rows;

    std::optional<std::string> id() const { return project ? std::optional(project->rootPath) : std::nullopt; }
    std::string title() const { return project ? project->name : "不属于任何项目"; }

    // The groups whose title, or the rows whose label, program or folders, contain the query
    // (case-insensitive); a blank query keeps everything.
    static std::vector<AllTerminalGroup> filtered(const std::vector<AllTerminalGroup>& groups, const std::string& query);
    static std::vector<AllTerminalRow> allRows(const std::vector<AllTerminalGroup>& groups);
};

struct AllTerminalList {
    std::vector<AllTerminalGroup> groups;
    std::optional<std::string> error;
};

// ".", a path below the project root, or the path with the home folder written "~".
std::string allTerminalDisplayDirectory(const std::string& directory, const std::optional<std::string>& projectRoot);
// The titles in order, the second and later copies of one made distinct by " 2", " 3", ….
std::vector<std::string> uniqueTerminalTitles(const std::vector<std::string>& titles);
// Programs first, then idle shells, then ended ones; older first; then by id.
bool allTerminalRowBefore(const AllTerminalRow& a, const AllTerminalRow& b);

} // namespace tovak
