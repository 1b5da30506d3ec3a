#pragma once
// The desktop's notification service as the notifier sees it: post a notice under an identifier
// of ours (a newer notice with the same identifier replaces the older one) and hear which notice
// the user clicked. The D-Bus implementation speaks org.freedesktop.Notifications; tests and
// sessions without a notification service use others.
#include <QObject>

#include <string>

namespace tovak {

// What a click on a notice must know to route it.
struct NoticeInfo {
    std::string project;
    bool agent = false;
    bool opensProject = false;
    friend bool operator==(const NoticeInfo&, const NoticeInfo&) = default;
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True when a notification service is there to show notices.
    virtual bool isSupported() const = 0;
    virtual void post(const std::string& identifier, const std::string& title, const std::string& body,
                      const NoticeInfo& info) = 0;

signals:
    void clicked(const tovak::NoticeInfo& info);
};

} // namespace tovak
