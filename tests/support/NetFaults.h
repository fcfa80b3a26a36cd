#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Network peers that misbehave the way real hosts do, for tests of connects and transfers that must not hang
// the program. A peer listens on a loopback address of its own (127.0.0.N, N >= 2) at the sandbox server's
// port: the sandbox binds 127.0.0.1 only, the windows pass no port and the client library reads
// MYSQL_TCP_PORT once per process, so a test reaches a peer by its host name alone.
enum class NetFault {
    SilentGreeting, // accepts the connection and never sends a byte
    TlsStall,       // sends a real greeting of the sandbox server (it offers TLS), reads the client's TLS request
                    // and ClientHello, and never answers them
    FullQueue,      // its accept queue is full, so a connection request (SYN) is never answered
    ThrottledRelay, // relays both ways to the sandbox server, at full speed until setRelayRate
};

// Runs on a thread of its own (plain sockets and poll), so the test's thread needs no event loop for it; the
// destructor stops it and closes every socket it holds.
class FaultyPeer {
public:
    explicit FaultyPeer(NetFault kind);
    ~FaultyPeer();
    FaultyPeer(const FaultyPeer&) = delete;
    FaultyPeer& operator=(const FaultyPeer&) = delete;

    // Listening (and for FullQueue, its queue filled); otherwise error() says why not.
    [[nodiscard]] bool ok() const;
    [[nodiscard]] QString error() const;
    [[nodiscard]] QByteArray host() const; // "127.0.0.N"

    // ThrottledRelay: bytes per second in each direction and on each connection; 0 stalls the relay, a
    // negative rate lifts the limit. In effect when it returns, also on connections already open: from then
    // on only bytes the relay had already read may still go through at the old rate.
    void setRelayRate(qint64 bytesPerSecond);

    // Connections from the client side the peer holds now (for checks that none remain), and that it has
    // accepted in all.
    [[nodiscard]] int openConnections() const;
    [[nodiscard]] int acceptedConnections() const;
    // TlsStall: connections on which a TLS ClientHello arrived after the client's TLS request.
    [[nodiscard]] int tlsHellos() const;
    // ThrottledRelay: the bytes it has passed on so far, both ways and on all connections; and those it holds
    // now, read from one side and not yet passed on or still unread (a stalled relay keeps what arrives).
    [[nodiscard]] qint64 relayedBytes() const;
    [[nodiscard]] qint64 heldBytes() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
