/*
 * Shows files as read-only text and folders as trees, with one window for each normalized path. An
 * opening first asks windowFor and brings a window it finds to the front; otherwise it builds one
 * and records it in windows_. The windows have no parent and delete themselves when closed, upon
 * which their QPointer turns null: the entry remains but counts as not shown. The destructor
 * deletes those still open.
 */
#include "Tovak/shell/views/StandaloneFiles.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Utf8.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTreeView>

namespace tovak {

namespace {

// An empty result means the read succeeded; open depends on that to tell success from failure.
std::string whyNot(const BoundedRead& read) {
    switch (read.status) {
    case BoundedRead::Status::missing: return "文件不存在。";
    case BoundedRead::Status::tooLarge: return "文件超过 8 MB，无法在这里打开。";
    case BoundedRead::Status::notRegular: return "这不是普通文件。";
    case BoundedRead::Status::symlink: return "这是一个符号链接，请直接打开它指向的文件。";
    case BoundedRead::Status::error: return "读取失败（错误 " + std::to_string(read.error) + "）。";
    case BoundedRead::Status::ok: break;
    }
    return {};
}

} // namespace

StandaloneFiles::StandaloneFiles(std::function<void(const std::string&, const std::string&)> alert, QObject* parent)
    : QObject(parent), alert_(std::move(alert)) {}

StandaloneFiles::~StandaloneFiles() {
    // Deleting a window only clears its QPointer. The map itself is unchanged, so the loop may go
    // on.
    for (auto& [path, window] : windows_)
        if (window) delete window.data();
}

void StandaloneFiles::openWithPanel(QWidget* parent) {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString::fromUtf8("打开文件…"));
    // The name is empty when the panel was cancelled.
    if (!chosen.isEmpty()) open(chosen.toStdString());
}

QWidget* StandaloneFiles::windowFor(const std::string& path) const {
    // Normalized here as well, so callers can pass a path in either form.
    auto it = windows_.find(normalizePath(path));
    return it == windows_.end() ? nullptr : it->second.data();
}

bool StandaloneFiles::open(const std::string& path) {
    const std::string standardized = normalizePath(path);
    if (QWidget* existing = windowFor(standardized)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return true;
    }
    const BoundedRead read = readFileBounded(standardized, fileLimit);
    std::string problem = whyNot(read);
    // Checked only after a good read, so that a read failure keeps its own message.
    if (problem.empty() && !isValidUtf8(read.data)) problem = "文件不是 UTF-8 文本。";
    if (!problem.empty()) {
        if (alert_) alert_("无法打开文件「" + lastPathComponent(standardized) + "」", problem);
        return false;
    }
    auto* view = new QPlainTextEdit;
    view->setObjectName("standalone-file");
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(QString::fromStdString(read.data));
    view->setWindowTitle(QString::fromStdString(lastPathComponent(standardized)));
    view->setWindowFilePath(QString::fromStdString(standardized));
    view->resize(900, 700);
    // Assignment also replaces the null pointer that a closed window of the same path left behind.
    windows_[standardized] = view;
    view->show();
    return true;
}

void StandaloneFiles::openFolder(const std::string& path) {
    const std::string standardized = normalizePath(path);
    if (QWidget* existing = windowFor(standardized)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return;
    }
    auto* tree = new QTreeView;
    tree->setObjectName("standalone-folder");
    tree->setAttribute(Qt::WA_DeleteOnClose);
    // The tree is the parent of its model, so closing the window frees both.
    auto* files = new QFileSystemModel(tree);
    files->setRootPath(QString::fromStdString(standardized));
    tree->setModel(files);
    // Setting the model's root path does not limit what the view shows; the root index does.
    tree->setRootIndex(files->index(QString::fromStdString(standardized)));
    tree->setWindowTitle(QString::fromStdString(lastPathComponent(standardized)));
    tree->setWindowFilePath(QString::fromStdString(standardized));
    tree->resize(700, 800);
    // A file of the folder opens in its own window.
    connect(tree, &QTreeView::activated, this, [this, files](const QModelIndex& index) {
        // Folders are left to the tree, which expands them itself.
        if (!files->isDir(index)) open(files->filePath(index).toStdString());
    });
    windows_[standardized] = tree;
    tree->show();
}

} // namespace tovak
