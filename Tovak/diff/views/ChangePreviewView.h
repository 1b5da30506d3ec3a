#pragma once
// The preview of a change whose content is not line text: the old and the new side of an image
// or a document, each resolved to a file (the work-tree file in place, stored content copied to
// the private preview folder), side by side or stacked, with a mode bar: images also by swipe
// and overlay, word-processor documents also as a sentence-by-sentence text comparison. Sides
// load off the main thread; the previous sides stay on screen until new ones replace them.
#include "Tovak/diff/PreviewFiles.h"
#include "Tovak/diff/views/ImageCompareView.h"
#include "Tovak/theme/ThemeColors.h"

#include <QWidget>

#include <memory>

class QStackedLayout;
class QVBoxLayout;

namespace tovak {

class ChangePreviewView final : public QWidget {
    Q_OBJECT
public:
    struct Input {
        std::string path;
        FilePreviewKind kind = FilePreviewKind::file;
        FileVersions versions;
        std::string revision;
        std::string oldTitle = "改前";
        std::string newTitle = "改后";
        bool unified = false;
        int height = 320;
    };
    ChangePreviewView(Input input, std::shared_ptr<GitRepository> repository, QWidget* parent = nullptr);
    ~ChangePreviewView() override;

    // Loads both sides again (a new revision).
    void reload(const std::string& revision);
    bool loaded() const { return loaded_; }
    const std::optional<ChangePreviewSide>& oldSide() const { return old_; }
    const std::optional<ChangePreviewSide>& newSide() const { return new_; }
    const std::optional<LoadedImage>& oldImage() const { return oldImage_; }
    const std::optional<LoadedImage>& newImage() const { return newImage_; }
    void setImageMode(ImageCompareMode mode);
    void setTextComparison(bool on);
    ImageCompareView* compareView() const { return compare_; }
    // Whether the mode bar is shown (both versions, and an image or a comparable document).
    bool showsModeBar() const;

signals:
    void sidesLoaded();

private:
    struct Loaded;
    void apply(const Loaded& loaded);
    void rebuild();
    QWidget* column(const ChangePreviewSide* side, const std::optional<LoadedImage>& image, const QString& title,
                    ThemeToken dot);
    QWidget* textComparison();

    Input input_;
    std::shared_ptr<GitRepository> repository_;
    PreviewFolderLease lease_;
    std::optional<ChangePreviewSide> old_, new_;
    std::optional<LoadedImage> oldImage_, newImage_;
    ImageCompareMode imageMode_ = ImageCompareMode::sideBySide;
    bool textMode_ = false;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    ImageCompareView* compare_ = nullptr;
};

} // namespace tovak
