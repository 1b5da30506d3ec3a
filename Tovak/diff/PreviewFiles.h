#pragma once
// The files a change preview shows: each side of a binary change resolved to a file on disk —
// the work-tree file itself, or the stored content copied into the preview folder — or to why it
// cannot be shown. Copies are addressed by content (a SHA-256 prefix names their folder), so the
// same content under the same name is written once per run; the folder is private (0700) under
// the user's temporary folder, emptied on its first use in a run, and removed when the last
// preview goes (PreviewFolderLease).
#include "TovakCore/git/GitRepository.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// How a file that is not line text is shown: as an image, as a document, or as a plain file.
enum class FilePreviewKind { image, document, file };

// By the lower-cased extension of the path: one of the image or document kinds, else nothing.
std::optional<FilePreviewKind> filePreviewKind(std::string_view path);

struct ChangePreviewSide {
    enum class Kind { file, failed, missing, tooLarge };
    Kind kind = Kind::missing;
    std::string value;  // file: its path; failed: the message

    static ChangePreviewSide file(std::string path) { return {Kind::file, std::move(path)}; }
    static ChangePreviewSide failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static ChangePreviewSide missing() { return {Kind::missing, {}}; }
    static ChangePreviewSide tooLarge() { return {Kind::tooLarge, {}}; }
    friend bool operator==(const ChangePreviewSide&, const ChangePreviewSide&) = default;
};

namespace previewfiles {

inline constexpr std::int64_t contentLimit = 64ll << 20;

// "tovak-change-previews-<id>" in the user's temporary folder; made (emptied first) on first use.
std::string previewRoot();
// Overrides the root's suffix (tests keep theirs apart); call before the first use.
void setRootSuffix(const std::string& suffix);
// A file holding exactly `content`, in the digest folder, named `name` ("file" when empty).
std::string writePreviewFile(const std::string& content, const std::string& name);
// One side of the change at `path`; runs git, so call it off the main thread.
ChangePreviewSide loadSide(const std::optional<FileVersion>& version, const std::string& path, GitRepository& repository);
// The side's text when it is not a file ("这一侧没有这个文件", …).
std::string sideMessage(const ChangePreviewSide& side);
// A size in the file style: "0 字节", "1 KB", "2.3 MB" (decimal units).
std::string sizeText(std::int64_t bytes);

} // namespace previewfiles

// Held by every open preview; the last one to go removes the preview folder.
class PreviewFolderLease {
public:
    PreviewFolderLease();
    ~PreviewFolderLease();
    PreviewFolderLease(const PreviewFolderLease&) = delete;
    PreviewFolderLease& operator=(const PreviewFolderLease&) = delete;
};

} // namespace tovak
