#include "NetFaults.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ChunkBytes = 64 * 1024;
constexpr int UpstreamTimeoutMs = 10000; // only a failure waits for it

sockaddr_in loopback(int lastByte, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(lastByte));
    return a;
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & events);
}

// A blocking connect to the sandbox server at 127.0.0.1; -1 when it fails.
int connectUpstream(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(1, port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        closeFd(fd);
    return fd;
}

bool readExactly(int fd, char* out, int bytes) {
    while (bytes > 0) {
        if (!waitFor(fd, POLLIN, UpstreamTimeoutMs))
            return false;
        const ssize_t n = ::recv(fd, out, static_cast<size_t>(bytes), 0);
        if (n <= 0)
            return false;
        out += n;
        bytes -= static_cast<int>(n);
    }
    return true;
}

// The server's first packet (its greeting) with its 4-byte header, from a connection of its own that is
// closed at once; empty when the server cannot be reached.
QByteArray fetchGreeting(int port) {
    int fd = connectUpstream(port);
    if (fd < 0)
        return {};
    QByteArray packet(4, '\0');
    if (readExactly(fd, packet.data(), 4)) {
        const auto* h = reinterpret_cast<const unsigned char*>(packet.constData());
        const int length = h[0] | h[1] << 8 | h[2] << 16;
        packet.resize(4 + length);
        if (!readExactly(fd, packet.data() + 4, length))
            packet.clear();
    } else {
        packet.clear();
    }
    closeFd(fd);
    return packet;
}

bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, UpstreamTimeoutMs))
            return false;
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One direction of a relayed connection: bytes read from one side wait here until the other side takes
// them; the budget is what the rate allows to be read now.
struct Flow {
    QByteArray pending;
    double budget = 0;
};

struct Link {
    int client = -1;
    int server = -1;    // ThrottledRelay only
    Flow up, down;      // client to server, server to client
    QByteArray opening; // TlsStall: the client's first bytes, until its ClientHello shows or not
    bool decided = false;
};

} // namespace

struct FaultyPeer::State {
    NetFault kind;
    int port = 0;
    int listener = -1;
    int wake = -1; // eventfd: stop, or the rate changed
    int filler = -1;
    QByteArray host;
    QString error;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false}; // the thread has left its loop
    std::atomic<qint64> rate{-1};
    // setRelayRate counts its changes; the thread notes the last one it has read, before it moves a byte.
    std::atomic<int> rateAsked{0};
    std::atomic<int> rateTaken{0};
    std::atomic<int> open{0};
    std::atomic<int> accepted{0};
    std::atomic<int> hellos{0};
    std::atomic<qint64> relayed{0};
    std::atomic<qint64> held{0};
    std::vector<Link> links;
    std::thread thread;

    bool listen();
    bool fillQueue();
    void run();
    void accept();
    // Moves what the rate allows through one direction; false when that side closed.
    bool pump(int from, int to, Flow& flow, short fromEvents, short toEvents, qint64 limit);
    void finish(Link& link, qint64 limit);
    void discard(Link& link);
    static void closeLink(Link& link);
};

bool FaultyPeer::State::listen() {
    // The first free 127.0.0.N: tests of several processes, and several peers of one test, run side by side.
    for (int n = 2; n < 255; ++n) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in a = loopback(n, port);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(listener, kind == NetFault::FullQueue ? 0 : 16) == 0) {
            host = "127.0.0." + QByteArray::number(n);
            return true;
        }
        closeFd(listener);
    }
    error = QStringLiteral("no free 127.0.0.N address at port %1").arg(port);
    return false;
}

// With a backlog of 0 the kernel queues one connection; with that one never accepted, it drops every
// further connection request, so the client keeps resending its SYN until it gives up.
bool FaultyPeer::State::fillQueue() {
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    const bool started =
        ::connect(filler, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
    int failure = 0;
    socklen_t failureSize = sizeof failure;
    if (started && waitFor(filler, POLLOUT, UpstreamTimeoutMs) &&
        ::getsockopt(filler, SOL_SOCKET, SO_ERROR, &failure, &failureSize) == 0 && failure == 0)
        return true;
    error = QStringLiteral("the connection that fills the queue did not complete");
    return false;
}

void FaultyPeer::State::accept() {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ++accepted;
    Link link;
    link.client = fd;
    if (kind == NetFault::TlsStall) {
        const QByteArray greeting = fetchGreeting(port);
        if (greeting.isEmpty() || !sendAll(fd, greeting)) {
            closeFd(fd);
            return;
        }
    } else if (kind == NetFault::ThrottledRelay) {
        link.server = connectUpstream(port);
        if (link.server < 0) {
            closeFd(fd);
            return;
        }
        setNonBlocking(link.server);
    }
    setNonBlocking(fd);
    links.push_back(std::move(link));
}

bool FaultyPeer::State::pump(int from, int to, Flow& flow, short fromEvents, short toEvents, qint64 limit) {
    if ((toEvents & POLLOUT) && !flow.pending.isEmpty()) {
        const ssize_t n = ::send(to, flow.pending.constData(), static_cast<size_t>(flow.pending.size()), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0) {
            flow.pending.remove(0, n);
            relayed += n;
        }
    }
    const qint64 want = limit < 0 ? ChunkBytes : std::min<qint64>(ChunkBytes, static_cast<qint64>(flow.budget));
    if (!(fromEvents & POLLIN) || !flow.pending.isEmpty() || want <= 0)
        return true;
    flow.pending.resize(want);
    const ssize_t n = ::recv(from, flow.pending.data(), static_cast<size_t>(want), 0);
    flow.pending.resize(std::max<ssize_t>(n, 0));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (n > 0 && limit >= 0)
        flow.budget -= static_cast<double>(n);
    return true;
}

// A side that closed ends the link; what it still had to say goes to the other side unless the relay stalls.
void FaultyPeer::State::finish(Link& link, qint64 limit) {
    if (limit != 0) {
        for (auto [from, to, flow] :
             {std::tuple{link.client, link.server, &link.up}, std::tuple{link.server, link.client, &link.down}}) {
            char buffer[ChunkBytes];
            ssize_t n;
            while ((n = ::recv(from, buffer, sizeof buffer, 0)) > 0)
                flow->pending.append(buffer, n);
            if (sendAll(to, flow->pending))
                relayed += flow->pending.size();
        }
    }
    closeLink(link);
}

// SilentGreeting and TlsStall read what the client sends and answer nothing; TlsStall notes its ClientHello.
void FaultyPeer::State::discard(Link& link) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(link.client, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            closeLink(link);
            return;
        }
        if (n < 0)
            return;
        if (kind != NetFault::TlsStall || link.decided)
            continue;
        // The client's first packet is its TLS request (a 4-byte header and its length); a ClientHello is a
        // TLS handshake record, whose first byte is 22.
        link.opening.append(buffer, n);
        if (link.opening.size() < 4)
            continue;
        const auto* h = reinterpret_cast<const unsigned char*>(link.opening.constData());
        const int first = 4 + (h[0] | h[1] << 8 | h[2] << 16);
        if (link.opening.size() > first) {
            link.decided = true;
            if (h[first] == 22)
                ++hellos;
        }
    }
}

void FaultyPeer::State::closeLink(Link& link) {
    closeFd(link.client);
    closeFd(link.server);
}

void FaultyPeer::State::run() {
    Clock::time_point last = Clock::now();
    std::vector<pollfd> fds;
    while (!stopping) {
        const int asked = rateAsked;
        const qint64 limit = rate;
        rateTaken = asked;
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        // A budget holds at most 20 ms of the rate (and at least a byte), so a stalled or slow relay never
        // sends a burst afterwards.
        const double cap = limit > 0 ? std::max(1.0, static_cast<double>(limit) / 50) : 0;
        bool waiting = false; // a flow waits for its budget to grow
        for (Link& link : links)
            for (Flow* flow : {&link.up, &link.down}) {
                flow->budget = limit < 0 ? 0 : std::min(cap, flow->budget + static_cast<double>(limit) * seconds);
                waiting = waiting || (limit > 0 && flow->budget < 1);
            }

        fds.clear();
        fds.push_back({wake, POLLIN, 0});
        fds.push_back({listener, static_cast<short>(kind == NetFault::FullQueue ? 0 : POLLIN), 0});
        for (const Link& link : links) {
            auto wants = [limit](const Flow& flow) {
                return flow.pending.isEmpty() && (limit < 0 || flow.budget >= 1);
            };
            if (kind == NetFault::ThrottledRelay) {
                // A closing side is noticed also while its flow waits (POLLRDHUP), so a stalled relay still lets
                // the client go.
                const short in = static_cast<short>(POLLRDHUP | (wants(link.up) ? POLLIN : 0) |
                                                    (link.down.pending.isEmpty() ? 0 : POLLOUT));
                const short out = static_cast<short>(POLLRDHUP | (wants(link.down) ? POLLIN : 0) |
                                                     (link.up.pending.isEmpty() ? 0 : POLLOUT));
                fds.push_back({link.client, in, 0});
                fds.push_back({link.server, out, 0});
            } else {
                fds.push_back({link.client, POLLIN | POLLRDHUP, 0});
            }
        }
        // A stalled relay reads nothing, so it looks again now and then at what waits for it (heldBytes).
        const int timeoutMs = waiting ? 5 : limit == 0 && !links.empty() ? 20 : -1;
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            eventfd_t ignored;
            ::eventfd_read(wake, &ignored);
        }
        const std::size_t known = links.size();
        if (fds[1].revents & POLLIN)
            accept();
        for (std::size_t i = 0; i < known; ++i) {
            Link& link = links[i];
            if (kind != NetFault::ThrottledRelay) {
                if (fds[2 + i].revents)
                    discard(link);
                continue;
            }
            const short clientEvents = fds[2 + 2 * i].revents;
            const short serverEvents = fds[3 + 2 * i].revents;
            if (((clientEvents | serverEvents) & (POLLRDHUP | POLLHUP | POLLERR)) ||
                !pump(link.client, link.server, link.up, clientEvents, serverEvents, limit) ||
                !pump(link.server, link.client, link.down, serverEvents, clientEvents, limit))
                finish(link, limit);
        }
        links.erase(std::remove_if(links.begin(), links.end(), [](const Link& l) { return l.client < 0; }),
                    links.end());
        open = static_cast<int>(links.size());
        qint64 waitingBytes = 0;
        for (const Link& link : links) {
            waitingBytes += link.up.pending.size() + link.down.pending.size();
            for (const int fd : {link.client, link.server}) {
                int unread = 0;
                if (fd >= 0 && ::ioctl(fd, FIONREAD, &unread) == 0)
                    waitingBytes += unread;
            }
        }
        held = waitingBytes;
    }
    for (Link& link : links)
        closeLink(link);
    links.clear();
    open = 0;
    ended = true;
}

FaultyPeer::FaultyPeer(NetFault kind) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.kind = kind;
    s.port = qEnvironmentVariableIntValue("MYSQL_TCP_PORT");
    if (s.port <= 0) {
        s.error = QStringLiteral("MYSQL_TCP_PORT is not set: run the tests through scripts/test");
        return;
    }
    if (!s.listen() || (kind == NetFault::FullQueue && !s.fillQueue()))
        return;
    setNonBlocking(s.listener);
    s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.thread = std::thread([&s] { s.run(); });
}

FaultyPeer::~FaultyPeer() {
    State& s = *m_state;
    if (s.thread.joinable()) {
        s.stopping = true;
        ::eventfd_write(s.wake, 1);
        s.thread.join();
    }
    closeFd(s.filler);
    closeFd(s.listener);
    closeFd(s.wake);
}

bool FaultyPeer::ok() const {
    return m_state->thread.joinable();
}

QString FaultyPeer::error() const {
    return m_state->error;
}

QByteArray FaultyPeer::host() const {
    return m_state->host;
}

void FaultyPeer::setRelayRate(qint64 bytesPerSecond) {
    State& s = *m_state;
    s.rate = bytesPerSecond;
    const int asked = ++s.rateAsked;
    if (!s.thread.joinable())
        return;
    ::eventfd_write(s.wake, 1);
    // Until the thread has read it, it could still move bytes at the old rate.
    while (s.rateTaken < asked && !s.ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int FaultyPeer::openConnections() const {
    return m_state->open;
}

int FaultyPeer::acceptedConnections() const {
    return m_state->accepted;
}

int FaultyPeer::tlsHellos() const {
    return m_state->hellos;
}

qint64 FaultyPeer::relayedBytes() const {
    return m_state->relayed;
}

qint64 FaultyPeer::heldBytes() const {
    return m_state->held;
}
