/*
 * Passes exceptions on to the core's log and finds resources, first in folders beside the program
 * and then among those compiled in. The icon and mascot lookups resolve the `Brand` folder once
 * through `resourceURL` and then test for files inside it, so they use whichever place supplied
 * that folder.
 */
#include "Tovak/shell/AppLog.h"

#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/Log.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tovak {

void logFailure(std::string_view what, const std::exception& error) { logFailure(what, std::string_view(error.what())); }

std::optional<std::string> resourceURL(std::string_view name, const std::optional<std::string>& programDirectory) {
    // The application directory is only asked for when an application object exists; otherwise the
    // program stays empty and just the compiled resources are tried.
    std::string program = programDirectory ? *programDirectory
                                           : (QCoreApplication::instance()
                                                  ? QCoreApplication::applicationDirPath().toStdString()
                                                  : std::string());
    if (!program.empty()) {
        for (const std::string& bundle : {normalizePath(joinPath(program, "../share/Tovak")),
                                          joinPath(program, "Tovak_Tovak.bundle")}) {
            if (!isDirectory(bundle)) continue;
            std::string candidate = joinPath(bundle, name);
            // A bundle without the item does not end the search; the next place is tried.
            if (pathExists(candidate)) return candidate;
        }
    }
    QString compiled = QStringLiteral(":/Tovak/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (QFileInfo::exists(compiled)) return compiled.toStdString();
    return std::nullopt;
}

std::vector<std::string> menuBarIconFiles(const std::optional<std::string>& programDirectory) {
    std::vector<std::string> files;
    auto brand = resourceURL("Brand", programDirectory);
    if (!brand) return files;
    for (const char* name : {"MenuBar/tovak-18Template.png", "MenuBar/tovak-18Template@2x.png"}) {
        // A leading ":" marks a compiled resource, whose path is joined with a plain "/". A bitmap
        // missing from this folder is left out and not looked for elsewhere.
        std::string path = brand->front() == ':' ? *brand + "/" + name : joinPath(*brand, name);
        if (QFileInfo(QString::fromStdString(path)).isFile()) files.push_back(path);
    }
    return files;
}

std::optional<std::string> mascotImageFile(const std::optional<std::string>& programDirectory) {
    auto brand = resourceURL("Brand", programDirectory);
    if (!brand) return std::nullopt;
    std::string path = brand->front() == ':' ? *brand + "/UI/tovak-mascot-64.png" : joinPath(*brand, "UI/tovak-mascot-64.png");
    if (!QFileInfo(QString::fromStdString(path)).isFile()) return std::nullopt;
    return path;
}

} // namespace tovak
