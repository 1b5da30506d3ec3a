#include "Tovak/shell/views/QuitQuestion.h"

#include <QMessageBox>
#include <QPushButton>

namespace tovak {

QuitHost::UnsavedAnswer askAboutUnsavedChanges(QWidget* parent, const std::string& message,
                                               const std::string& informativeText) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tovak"), QString::fromStdString(message), QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("shell-unsaved-question"));
    box.setInformativeText(QString::fromStdString(informativeText));
    // One role for all three: the button box keeps buttons of one role in the order they were
    // added, where distinct roles would be reordered by the desktop's layout.
    QPushButton* saveAll = box.addButton(QString::fromUtf8(QuitFlow::saveAllTitle), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(QuitFlow::cancelTitle), QMessageBox::ActionRole);
    QPushButton* discard = box.addButton(QString::fromUtf8(QuitFlow::discardTitle), QMessageBox::ActionRole);
    box.setDefaultButton(saveAll);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == saveAll) return QuitHost::UnsavedAnswer::saveAll;
    if (box.clickedButton() == discard) return QuitHost::UnsavedAnswer::discard;
    return QuitHost::UnsavedAnswer::cancel;
}

} // namespace tovak
