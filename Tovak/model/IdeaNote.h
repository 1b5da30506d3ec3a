#pragma once
// One quick note of a project as the notes and to-do pages list it.
#include <string>

namespace tovak {

struct IdeaNote {
    std::string root;     // project root path
    std::string project;  // project display name
    std::string path;     // the note file, relative to the root
    std::string day;      // day key, "2026-03-07"
    std::string time;
    std::string title;
    friend bool operator==(const IdeaNote&, const IdeaNote&) = default;
};

} // namespace tovak
