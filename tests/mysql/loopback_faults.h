// Loopback stand-ins for the MySQL fault tests: a listener that accepts and never answers, and
// a relay to a real server that can cut its connections in the middle of a transfer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace qxmysql {

// One owned descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

inline sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A socket listening on 127.0.0.1 at a port the system picks; *port 0 when none could be had.
inline Fd ListenOnLoopback(int* port) {
    *port = 0;
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket.get(), 8) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return Fd();
    *port = ntohs(address.sin_port);
    return socket;
}

inline Fd ConnectToLoopback(int port) {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (!socket.valid() ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Fd();
    return socket;
}

inline bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// A thread that serves sockets until its owner lets go: the owner's destructor wakes it through
// an eventfd and joins it. Serve() returns when the wake descriptor becomes readable.
class LoopbackThread {
  public:
    LoopbackThread() : wake_(::eventfd(0, EFD_CLOEXEC)) {}
    virtual ~LoopbackThread() = default;
    LoopbackThread(const LoopbackThread&) = delete;
    LoopbackThread& operator=(const LoopbackThread&) = delete;

    int port = 0;  // 0 when no socket could be had

  protected:
    void Start() {
        listener_ = ListenOnLoopback(&port);
        if (listener_.valid() && wake_.valid()) thread_ = std::thread([this] { Serve(); });
    }
    // Every derived destructor calls this first, so Serve never runs on a half-destroyed object.
    void Stop() {
        if (!thread_.joinable()) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
    virtual void Serve() = 0;

    Fd listener_;
    Fd wake_;

  private:
    std::thread thread_;
};

// Accepts every connection and never writes to one. After `guard` it drops what it holds, so
// a client that waits without a limit of its own comes back and its test fails on the time
// taken rather than hanging.
class SilentListener final : public LoopbackThread {
  public:
    explicit SilentListener(std::chrono::seconds guard) : guard_(guard) { Start(); }
    ~SilentListener() override { Stop(); }

    int Accepted() const { return accepted_; }

  private:
    void Serve() override {
        const auto deadline = std::chrono::steady_clock::now() + guard_;
        std::vector<Fd> held;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fds[] = {{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) return;
            if (fds[1].revents & POLLIN) {
                Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (client.valid()) {
                    ++accepted_;
                    held.push_back(std::move(client));
                }
            }
            if (left.count() <= 0) {
                held.clear();
                listener_.Reset();
                pollfd wake = {wake_.get(), POLLIN, 0};
                while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
                }
                return;
            }
        }
    }

    std::chrono::seconds guard_;
    std::atomic<int> accepted_{0};
};

// Passes every connection it accepts on to the server at serverPort, both ways. Armed with
// CutAfter(n), it lets the next n bytes from the server through and then closes both sockets
// of that connection, once; later traffic and new connections pass again.
class CuttingRelay final : public LoopbackThread {
  public:
    explicit CuttingRelay(int serverPort) : serverPort_(serverPort) { Start(); }
    ~CuttingRelay() override { Stop(); }

    void CutAfter(int64_t bytes) { budget_ = bytes; }
    int Accepted() const { return accepted_; }
    int Cuts() const { return cuts_; }

  private:
    struct Pair {
        Fd client, server;
    };

    void Serve() override {
        std::vector<Pair> pairs;
        for (;;) {
            std::vector<pollfd> fds = {{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
            for (const Pair& pair : pairs) {
                fds.push_back({pair.client.get(), POLLIN, 0});
                fds.push_back({pair.server.get(), POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents != 0) return;
            std::vector<Pair> open;
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair& pair = pairs[i];
                bool alive = true;
                if (fds[2 + 2 * i].revents != 0) alive = Pass(pair.client.get(), pair.server.get());
                if (alive && fds[3 + 2 * i].revents != 0)
                    alive = PassFromServer(pair.server.get(), pair.client.get());
                if (alive) open.push_back(std::move(pair));
            }
            pairs = std::move(open);  // the dropped pairs close both their sockets here
            if (fds[1].revents & POLLIN) {
                Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                Fd server = client.valid() ? ConnectToLoopback(serverPort_) : Fd();
                if (server.valid()) {
                    ++accepted_;
                    pairs.push_back({std::move(client), std::move(server)});
                }
            }
        }
    }

    bool Pass(int from, int to) {
        const ssize_t got = ::recv(from, buffer_, sizeof buffer_, 0);
        return got > 0 && SendAll(to, buffer_, static_cast<size_t>(got));
    }

    bool PassFromServer(int from, int to) {
        const ssize_t got = ::recv(from, buffer_, sizeof buffer_, 0);
        if (got <= 0) return false;
        size_t pass = static_cast<size_t>(got);
        const int64_t budget = budget_;
        const bool cut = budget >= 0 && got >= budget;
        if (cut) {
            pass = static_cast<size_t>(budget);
            budget_ = -1;
        } else if (budget >= 0) {
            budget_ = budget - got;
        }
        if (!SendAll(to, buffer_, pass)) return false;
        if (cut) ++cuts_;
        return !cut;
    }

    int serverPort_;
    std::atomic<int64_t> budget_{-1};  // -1: not armed
    std::atomic<int> accepted_{0};
    std::atomic<int> cuts_{0};
    char buffer_[16384];
};

}  // namespace qxmysql
