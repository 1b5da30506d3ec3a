#pragma once
// Windows for files and folders opened from outside a project (a file or a folder outside any
// repository handed over by the file manager, a link or "打开文件…"). Until the editor area
// brings its own editor for them, a file window shows the file's text read-only (UTF-8, at most
// 8 MiB, never through a final symbolic link) and a folder window the folder's tree; a folder
// already shown is brought forward instead of opened twice. Nothing in them can be edited, so
// nothing holds up a quit.
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

class QWidget;

namespace tovak {

class StandaloneFiles final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t fileLimit = 8 * 1024 * 1024;

    // `alert` shows a failure (title, text) over the main window.
    explicit StandaloneFiles(std::function<void(const std::string&, const std::string&)> alert, QObject* parent = nullptr);
    ~StandaloneFiles() override;

    // The open panel "打开文件…": one file, no folders.
    void openWithPanel(QWidget* parent);
    // False when the file could not be shown (the alert says why).
    bool open(const std::string& path);
    void openFolder(const std::string& path);
    // Whether every window lets the app quit (they hold no edits).
    bool canTerminate() const { return true; }

    // The window showing `path`, if any.
    QWidget* windowFor(const std::string& path) const;

private:
    std::function<void(const std::string&, const std::string&)> alert_;
    std::map<std::string, QPointer<QWidget>> windows_;
};

} // namespace tovak
