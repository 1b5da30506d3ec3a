#pragma once
// Letting go of a socket notifier that may be the one whose signal is running now: it is switched
// off at once and deleted by the event loop later.
#include <QSocketNotifier>

#include <memory>

namespace tovak {

inline void retireNotifier(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

} // namespace tovak
