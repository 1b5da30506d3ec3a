#pragma once
// The rules of the file tab of the side card: how the filter field's typed text reaches the tree
// (committed 0.15 s after the last keystroke, or at once on Return, on the app's clock), the texts
// around the tree, and the checks of the new-file and rename dialogs, which run before anything
// reaches the model so a bad name never leaves the dialog. The checks look at the disk under the
// project root once per call (one path each).
#include "Tovak/model/Clock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tovak {

class TreeFilter {
public:
    static constexpr Clock::Duration commitDelay{150};

    // `query` reads the committed text (owned by the window), `commit` stores a new one.
    TreeFilter(Clock& clock, std::function<std::string()> query, std::function<void(const std::string&)> commit);

    // The field's text changed: it is shown at once and committed after the delay.
    void edit(const std::string& text);
    // Return: the typed text is committed now.
    void submit();
    // The committed text changed from outside (another project): the field shows it again.
    void queryChanged();
    // What the field shows: the typed text, else the committed one.
    std::string live() const;
    std::string committed() const { return query_(); }
    const std::optional<std::string>& typed() const { return typed_; }
    bool waiting() const { return pending_.pending(); }

private:
    Clock& clock_;
    std::function<std::string()> query_;
    std::function<void(const std::string&)> commit_;
    std::optional<std::string> typed_;
    ScheduledCall pending_;
};

namespace treepane {

// The filter text as the tab uses it: trimmed of spaces and tabs, line breaks kept.
std::string trimmedFilter(const std::string& text);
// "在文件内容里搜索「…」 Ctrl+Shift+F".
std::string contentSearchLabel(const std::string& trimmed);
// A count with its thousands grouped: "12,345".
std::string groupedDigits(std::int64_t value);
// "12,345 个文件" and " · " with the notice.
std::string footerText(std::int64_t fileCount, const std::optional<std::string>& notice);

// The new-file dialog's refusal for `name` in `folder` ("" for the root), or none.
std::optional<std::string> newFileRefusal(const std::optional<std::string>& root, const std::string& name,
                                          const std::string& folder);
std::string newFileMessage(const std::string& folder);
// The rename dialog's refusal for giving `path` the new name `name`, or none.
std::optional<std::string> renameRefusal(const std::optional<std::string>& root, const std::string& path,
                                         const std::string& name);
std::string renameMessage(const std::string& path);
// Where the rename goes: the name in the folder of `path`; throws the path rule's refusal.
std::string renameTarget(const std::string& path, const std::string& name);

std::string deleteTitle(bool folder);
std::string deleteMessage(const std::string& path, bool folder);
// Whether a folder exists at `path` under `root`.
bool isFolderAt(const std::optional<std::string>& root, const std::string& path);

} // namespace treepane

} // namespace tovak
