#pragma once
// Builds the project's index of Markdown headings and tasks from its file list, for the palette's
// heading and task items and the per-file task counts. A file whose size and modification time
// match the previous index keeps its entries without being read again; every other Markdown file
// is read (bounded, never through a final symbolic link) and parsed line by line: ATX headings
// ("## Title") and list items with a check box ("- [ ] task", "- [x] done", "- [/]" in progress,
// "- [-]" cancelled), outside fenced code blocks. A task's "📅 date", "⏳ date" and "✅ date"
// become its due, scheduled and done dates.
//
// The revision is a fingerprint of the files' paths, sizes and times, so an unchanged project
// gives the same revision whether it was built from a previous index or from nothing.
// Runs off the main thread; pure apart from reading the files.
#include "Tovak/model/MarkdownIndex.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovak {

// Files larger than this are listed without entries (their headings would not fit a palette anyway).
inline constexpr std::size_t markdownIndexFileLimit = 4 * 1024 * 1024;

// `paths` are relative to `root`; paths that leave the root are skipped.
MarkdownIndex scanMarkdownIndex(const MarkdownIndex* previous, const std::vector<std::string>& paths,
                                const std::string& root);

// The entries of one file's text.
std::vector<MarkdownIndex::Entry> parseMarkdownEntries(const std::string& path, std::string_view text);

// Every entry: files in ascending path order, each file's entries in their order.
std::vector<MarkdownIndex::Entry> allMarkdownEntries(const MarkdownIndex& index);

} // namespace tovak
