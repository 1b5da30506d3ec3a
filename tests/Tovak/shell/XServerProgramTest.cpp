// The built program on a real X server (ctest runs this suite under xvfb-run): its main window
// is found by its title among the server's top-level windows, the palette's shortcut opens the
// sheet and Escape closes it (both seen in the window's pixels), the quit shortcut ends the
// program, and the workspace file holds the open project afterwards. Key presses go to the
// window as the server delivers them, so the window's own shortcuts answer, not a test hook.
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status…) come after the test framework's headers, which use those names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tovak {
namespace {

namespace fs = std::filesystem;

// Closes the connection when the test returns early through a skip or a failed assertion as well.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Reads the title as UTF-8 and returns an empty string if the window has none. The length of 1024
// counts 32-bit units, so up to 4096 bytes are read.
std::string windowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// The mapped top-level window with this title (the server runs no window manager, so top-level
// windows are the root's children).
std::optional<Window> findWindow(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            windowTitle(display, children[i]) == title)
            found = children[i];
    }
    // Xlib allocates this list and leaves the pointer null when the root has no children.
    if (children) XFree(children);
    return found;
}

// Sends a press and a release straight to the window. The focus is set by hand because no window
// manager does it, and X accepts that only for a viewable window, which is the kind findWindow
// returns.
void pressKey(Display* display, Window window, KeySym symbol, unsigned int modifiers) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (int type : {KeyPress, KeyRelease}) {
        XKeyEvent event{};
        event.type = type;
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.subwindow = None;
        event.time = CurrentTime;
        event.x = event.y = event.x_root = event.y_root = 1;
        event.same_screen = True;
        event.keycode = XKeysymToKeycode(display, symbol);
        // The modifier travels in the event's state, so no separate press of the Control key is
        // needed.
        event.state = modifiers;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
    }
    // Xlib buffers requests. After the quit shortcut the test makes no further X call that would
    // send them, so without this the key could stay in the buffer.
    XFlush(display);
}

// The window's pixels, one 32-bit value each.
std::vector<unsigned long> pixels(Display* display, Window window) {
    XWindowAttributes attributes;
    // An empty result stands for a failed read; changedShare treats it as fully changed, so it
    // never passes for a settled window.
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> out;
    out.reserve(size_t(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

// The share of positions whose values differ: 1 of 4 gives 0.25. Different sizes or empty input
// give 1.0, since there is nothing to compare position by position.
double changedShare(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    return double(changed) / double(a.size());
}

// Runs the program with its own home, configuration and runtime folders inside the sandbox, so
// that it does not pick up the user's settings or a running instance's socket there. The sandbox
// has to outlive it.
class Program {
public:
    explicit Program(const test::TempDir& sandbox) {
        for (const char* folder : {"home", "config", "runtime"}) {
            fs::create_directories(sandbox / folder);
            ::chmod((sandbox / folder).c_str(), 0700);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(sandbox / "home"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(sandbox / "config"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(sandbox / "runtime"));
        // Set explicitly, because an inherited value such as "offscreen" would leave no window on
        // the X server to find.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(QString::fromStdString(sandbox.path()));
    }
    ~Program() {
        // After a failed assertion the program is still running; it is killed and waited for here
        // so that it does not outlive the test.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QProcess& process() { return process_; }
    // Polls `condition` while the program runs; false once it ended or after 30 s.
    bool waitFor(const std::function<bool()>& condition) {
        for (int round = 0; round < 600; ++round) {
            if (condition()) return true;
            // Serves as the 50 ms pause between looks and notices the end of the process at the
            // same time; 600 rounds make the 30 s. After the end the condition gets one last look.
            if (process_.waitForFinished(50)) return condition();
        }
        return false;
    }

private:
    QProcess process_;
};

TEST(ProgramOnXServer, ThePaletteShortcutOpensAndEscapeClosesItsSheetAndQuitSavesTheWorkspace) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) GTEST_SKIP() << "no X display: xvfb-run is absent (scripts/setup.sh installs xvfb)";
    DisplayHandle display(XOpenDisplay(name));
    if (!display) GTEST_SKIP() << "the X display " << name << " does not answer";

    test::TempDir sandbox;
    test::TestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    // Changes the committed file, so the project opens with a modification to show.
    repo.write("a.txt", "two\n");
    const std::string root = fs::canonical(repo.path()).string();
    const std::string settings = sandbox / "settings";
    fs::create_directories(settings);
    ::chmod(settings.c_str(), 0700);
    const std::string file = settings + "/workspace.json";
    test::writeFile(file, "{\"version\":1,\"projects\":[{\"rootPath\":\"" + root + "\",\"name\":\"xrepo\"}],"
                          "\"selectedProjectPath\":\"" + root + "\",\"companionMotion\":false}");

    Program program(sandbox);
    program.process().start(TOVAK_PROGRAM, {"--workspace-file", QString::fromStdString(file)});
    ASSERT_TRUE(program.process().waitForStarted(10000));
    // Each call takes what has arrived on standard error since the last one. The assertions
    // evaluate it only when they fail.
    auto diagnostics = [&] { return program.process().readAllStandardError().toStdString(); };

    std::optional<Window> window;
    // The assignment inside the condition keeps the window for the steps below; an empty result
    // counts as false and the polling goes on.
    ASSERT_TRUE(program.waitFor([&] { return bool(window = findWindow(display.get(), "xrepo")); }))
        << "no window titled after the project\n" << diagnostics();

    // The window settles (the status read lands), then stays the same between two looks.
    std::vector<unsigned long> before;
    ASSERT_TRUE(program.waitFor([&] {
        std::vector<unsigned long> now = pixels(display.get(), *window);
        // A blank window has one value everywhere. It counts as painted once the first pixel's
        // value covers less than half of the window.
        const bool painted = !now.empty() && std::count(now.begin(), now.end(), now.front()) < long(now.size() / 2);
        // The first look compares with an empty list, which gives 1.0, so at least two equal looks
        // in a row are needed.
        const bool still = painted && changedShare(now, before) == 0.0;
        // Stored after the comparison. The last look stays in `before` and is the picture both key
        // presses are measured against.
        before = std::move(now);
        return still;
    })) << diagnostics();

    pressKey(display.get(), *window, XK_k, ControlMask);
    // On a window of 800 by 600, which is 480000 pixels, the sheet has to change more than 24000
    // of them, and after Escape fewer than 4800 may still differ. The gap keeps a small change,
    // such as a cursor, from deciding either way.
    ASSERT_TRUE(program.waitFor([&] { return changedShare(pixels(display.get(), *window), before) > 0.05; }))
        << "Ctrl+K showed no sheet\n" << diagnostics();

    pressKey(display.get(), *window, XK_Escape, 0);
    EXPECT_TRUE(program.waitFor([&] { return changedShare(pixels(display.get(), *window), before) < 0.01; }))
        << "Escape left the sheet open\n" << diagnostics();

    pressKey(display.get(), *window, XK_q, ControlMask);
    ASSERT_TRUE(program.process().waitForFinished(30000)) << "Ctrl+Q did not end the program\n" << diagnostics();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0) << diagnostics();

    // Read only after the process has ended, because quitting is what writes the file.
    const std::string saved = test::readFile(file);
    // The file written above has no spaces around its colons and no "lastContent", so both matches
    // can only come from the program's own save.
    EXPECT_NE(saved.find("\"selectedProjectPath\" : \"" + root + "\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"lastContent\""), std::string::npos) << saved;
}

} // namespace
} // namespace tovak
