// Test helper: opens the sockets named in TOVAK_HELPER (comma-separated), prints one line per fact
// ("port N", "child PID", "child-port N"), then "ready", and waits until standard input closes.
//   tcp4          listen on 127.0.0.1, ephemeral port
//   tcp6          listen on ::1, ephemeral port
//   dual          listen on 127.0.0.1 and ::1 (IPv6 only) on the same port
//   reuse=N       listen on 127.0.0.1:N with SO_REUSEPORT (N = 0 picks a port)
//   udp           a bound UDP socket, no TCP
//   connected     a connected TCP pair, the listener closed again
//   name=X        sets the process name
//   child         forks and executes itself with the arguments in TOVAK_HELPER_CHILD_ARGV
//                 (separated by U+001F) and TOVAK_HELPER set to TOVAK_HELPER_CHILD
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "svchelper: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(3);
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

int listen4(int port, bool reuse, int type = SOCK_STREAM) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    int one = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind");
    if (type == SOCK_STREAM && ::listen(fd, 16) != 0) fail("listen");
    return fd;
}

int listen6(int port, bool mayFail = false) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket6");
    int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (mayFail) {
            ::close(fd);
            return -1;
        }
        fail("bind6");
    }
    if (::listen(fd, 16) != 0) fail("listen6");
    return fd;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

pid_t startChild(const char* self) {
    const char* argvText = std::getenv("TOVAK_HELPER_CHILD_ARGV");
    const char* spec = std::getenv("TOVAK_HELPER_CHILD");
    std::vector<std::string> words = split(argvText ? argvText : "worker", '\x1f');
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) fail("pipe");
    pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("TOVAK_HELPER", spec ? spec : "tcp4", 1);
        ::unsetenv("TOVAK_HELPER_CHILD");
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(self, argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    // Relay the child's report until it is ready.
    FILE* in = ::fdopen(pipeFds[0], "r");
    char line[256];
    bool ready = false;
    while (std::fgets(line, sizeof line, in)) {
        if (std::strcmp(line, "ready\n") == 0) {
            ready = true;
            break;
        }
        if (std::strncmp(line, "port ", 5) == 0) std::printf("child-%s", line);
    }
    std::fclose(in);
    if (!ready) {
        errno = EIO;
        fail("child did not start");
    }
    std::printf("child %d\n", static_cast<int>(pid));
    return pid;
}

} // namespace

int main(int, char**) {
    const char* specText = std::getenv("TOVAK_HELPER");
    std::vector<int> keep;
    pid_t child = -1;
    for (const std::string& item : split(specText ? specText : "", ',')) {
        if (item == "tcp4") {
            keep.push_back(listen4(0, false));
            std::printf("port %d\n", boundPort(keep.back()));
        } else if (item == "tcp6") {
            keep.push_back(listen6(0));
            std::printf("port %d\n", boundPort(keep.back()));
        } else if (item == "dual") {
            // The IPv6 side takes the port the IPv4 side got; retry in the rare case it is taken there.
            for (int attempt = 0;; ++attempt) {
                int v4 = listen4(0, false);
                int port = boundPort(v4);
                int v6 = listen6(port, true);
                if (v6 >= 0) {
                    keep.push_back(v4);
                    keep.push_back(v6);
                    std::printf("port %d\n", port);
                    break;
                }
                ::close(v4);
                if (attempt > 50) fail("dual");
            }
        } else if (item.rfind("reuse=", 0) == 0) {
            keep.push_back(listen4(std::atoi(item.c_str() + 6), true));
            std::printf("port %d\n", boundPort(keep.back()));
        } else if (item == "udp") {
            keep.push_back(listen4(0, false, SOCK_DGRAM));
        } else if (item == "connected") {
            int listener = listen4(0, false);
            int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(boundPort(listener)));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect");
            int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (server < 0) fail("accept");
            ::close(listener);
            keep.push_back(client);
            keep.push_back(server);
        } else if (item.rfind("name=", 0) == 0) {
            ::prctl(PR_SET_NAME, item.c_str() + 5, 0, 0, 0);
        } else if (item == "child") {
            std::fflush(stdout);
            // The real path, not /proc/self/exe: the kernel names the process after the file executed.
            char self[4096];
            ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) fail("readlink");
            self[n] = '\0';
            child = startChild(self);
        } else {
            errno = EINVAL;
            fail("unknown item " + item);
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);

    char buffer[256];
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    return 0;
}
