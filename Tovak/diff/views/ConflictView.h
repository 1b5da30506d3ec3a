#pragma once
// The page on which one unmerged file is settled: a header with the path, the block count, the
// common-ancestor switch, "全部用…" and the editor hand-off, then one card per conflict block with
// the two sides next to each other (the differing words of a changed line marked) and its four
// choices. Every choice goes to ConflictResolving with the file that was on screen, so a page
// that is out of date is refused rather than written over. The file is read again whenever the
// host passes a diff with a new fingerprint.
#include "Tovak/diff/ConflictPage.h"

#include <QScrollArea>

#include <memory>
#include <string>
#include <utility>

class QCheckBox;
class QVBoxLayout;

namespace tovak {

class ConflictView final : public QScrollArea {
    Q_OBJECT
public:
    ConflictView(ConflictResolving& operations, std::shared_ptr<GitRepository> repository, QWidget* parent = nullptr);

    // The shown diff of the unmerged file; a new fingerprint reads the file again.
    void setDiff(const std::string& path, const std::string& fingerprint, const std::optional<RepositoryOperation>& operation);
    // The model's busy flag: choices are disabled while it is set.
    void setBusy(bool busy);
    void setShowsAncestor(bool on);

    const std::optional<ConflictFile>& file() const { return file_; }
    bool loaded() const { return loaded_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void read();
    void rebuild();
    QWidget* card(const ConflictBlock& block, std::int64_t line);

    ConflictResolving& operations_;
    std::shared_ptr<GitRepository> repository_;
    std::string path_, fingerprint_;
    ConflictSideNames names_ = ConflictSideNames::forOperation(std::nullopt);
    std::optional<ConflictFile> file_;
    std::optional<std::string> ancestor_;
    bool loaded_ = false;
    bool busy_ = false;
    bool showsAncestor_ = false;
    QWidget* page_ = nullptr;
    std::pair<std::string, bool> builtWith_;  // the theme and appearance the page's colours are of
};

} // namespace tovak
