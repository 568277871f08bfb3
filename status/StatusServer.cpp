#include "status/StatusServer.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <optional>

#include "status/CheckEngine.h"
#include "status/ClientAddress.h"
#include "status/Metrics.h"
#include "status/ReplyWriter.h"
#include "status/ServiceError.h"
#include "status/StatusRequest.h"
#include "status/TlsKeyPair.h"
#include "text/Ascii.h"
#include "text/MediaType.h"

namespace quelvar::status {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStatusPath = "/v1/status";
constexpr std::string_view kHealthPath = "/healthcheck";
constexpr std::string_view kMetricsPath = "/metrics";
// A refused request's body is still read (and dropped) up to this size, so that closing the
// connection never meets unread data, which would make TCP reset it and destroy the reply.
constexpr std::size_t kDiscardLimit = 1024 * 1024;

enum class Route { Status, Health, Metrics, Unknown };

// Returns whether a Content-Type header names application/json, parameters allowed.
bool isJsonMediaType(const char* header) {
    return header != nullptr && MediaType(header).type() == "application/json";
}

socklen_t addressLength(const sockaddr* address) {
    return address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Returns the URL without its user information ("http://user:secret@host/" as
// "http://host/"), so that no password reaches the log.
std::string withoutUserInfo(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::string(url);
    }
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, authorityStart)) +
           std::string(url.substr(authorityStart + at + 1));
}

// What libmicrohttpd says, at the level it matters to an operator. Messages about one
// connection's client (a refused request, a reset, an aborted handshake) are routine on a
// public service; refusals are counted in /metrics instead.
struct DaemonMessage {
    LogLevel level;
    std::string text;
};

DaemonMessage classifyDaemonMessage(const std::string& text) {
    // GnuTLS's message for any failed handshake, which a client that gives up (or retries with
    // another certificate store) causes every time.
    if (text.starts_with("Error: received handshake message out of context")) {
        return {LogLevel::Debug, "TLS handshake aborted by client"};
    }
    static constexpr std::string_view kClientCaused[] = {
        "Error processing request",
        "Too late to send an error response",
        "Socket has been disconnected",
        "Connection was closed by remote side",
        "Failed to send data",
        "Failed to receive data",
        "Failed to push the data",
        "Received HTTP/1.1 request without",
        "Too large value of 'Content-Length'",
        "Failed to parse `Content-Length'",
        "Server reached connection limit",
        "Connection reset",
        "Closing connection",
    };
    for (const std::string_view prefix : kClientCaused) {
        if (text.starts_with(prefix)) {
            return {LogLevel::Debug, text};
        }
    }
    return {LogLevel::Warning, text};
}

// Makes a text safe for one log line: control characters, blanks and bytes above ASCII are
// written as %XX.
std::string forLog(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text.substr(0, 2048)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || byte == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

MHD_Result queue(MHD_Connection* connection, int httpStatus, const std::string& body,
                 const char* contentType,
                 std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    for (const auto& [name, value] : headers) {
        MHD_add_response_header(response, name, value.c_str());
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(httpStatus), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

// One request on a connection, shared with the engine's completion while its check runs.
struct StatusServer::Request {
    enum class Phase { Receiving, Pending, Answered };

    Connection* connection = nullptr;
    bool begun = false;  // the access handler has seen the request's head
    Route route = Route::Unknown;
    Phase phase = Phase::Receiving;
    std::string client;
    std::size_t bodyBytes = 0;
    std::string body;
    std::optional<RequestRejection> rejection;
    std::string allow;  // the Allow header of a 405

    // Guarded by the server's watch mutex: the running check, and whether it has ended.
    CheckEngine::Ticket ticket = 0;
    bool checkEnded = false;
    // Set by the watch thread when the client closed or reset its connection.
    std::atomic<bool> abandoned{false};

    std::mutex mutex;
    std::optional<CheckResult> result;
};

// One client connection, from accept to close.
struct StatusServer::Connection {
    // Head: receiving a request head (or the TLS handshake); Body: receiving its body; Busy:
    // the request is complete and being answered; Idle: between requests of a kept-alive
    // connection, until the next request line.
    enum class Phase { Head, Body, Busy, Idle };

    StatusServer* server = nullptr;
    MHD_Connection* handle = nullptr;
    int fd = -1;
    // The certificate and key of this connection's handshake, kept for as long as the
    // connection lasts: GnuTLS keeps pointers to them in the session.
    std::shared_ptr<const TlsKeyPair> keyPair;
    std::string client;
    std::string limitKey;
    // Guarded by the server's watch mutex.
    Phase phase = Phase::Head;
    Clock::time_point deadline;
    Request* current = nullptr;        // the request being received or answered
    std::shared_ptr<Request> pending;  // the request whose check runs, while suspended
    bool dropped = false;
};

namespace {

// Counts each Content-Length header; libmicrohttpd reads only the first.
MHD_Result countContentLength(void* count, MHD_ValueKind, const char* key, const char*) {
    if (key != nullptr && equalsIgnoringCase(key, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        ++*static_cast<int*>(count);
    }
    return MHD_YES;
}

}  // namespace

StatusServer::StatusServer(ServerSettings settings, CheckEngine* engine, Metrics& metrics,
                           LogSink log)
    : m_settings(std::move(settings)),
      m_engine(engine),
      m_metrics(metrics),
      m_log(std::move(log)),
      m_rateLimiter(m_settings.ratePerMinute),
      m_connectionCounter(m_settings.maxConnections, m_settings.maxConnectionsPerClient) {
    sockaddr_storage storage{};
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    if (inet_pton(AF_INET, m_settings.address.c_str(),
                  &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(m_settings.port);
    } else if (inet_pton(AF_INET6, m_settings.address.c_str(),
                         &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr) == 1) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(m_settings.port);
        flags |= MHD_USE_DUAL_STACK;
    } else {
        throw ServiceError("not a numeric listen address: " + m_settings.address);
    }
    m_tls = !m_settings.tlsCertPem.empty() && !m_settings.tlsKeyPem.empty();
    if (m_tls) {
        flags |= MHD_USE_TLS;
        m_keyPair = std::make_shared<const TlsKeyPair>(m_settings.tlsCertPem, m_settings.tlsKeyPem);
    }
    std::vector<MHD_OptionItem> options{
        // First, so that the daemon's own start-up messages take this route too.
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&StatusServer::onDaemonLog), this},
        {MHD_OPTION_SOCK_ADDR, 0, &storage},
        // The limits are kept by onAccept, which can count IPv6 clients by prefix and count
        // the refusals; the daemon's own limit only backs it up.
        {MHD_OPTION_CONNECTION_LIMIT, m_settings.maxConnections + 16, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, m_settings.idleTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&StatusServer::onConnection),
         this},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&StatusServer::onRequestLine),
         this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&StatusServer::onCompleted), this},
    };
    if (m_tls) {
        // The pair is chosen per handshake, so that SIGHUP can swap it while connections run.
        options.push_back(
            {MHD_OPTION_HTTPS_CERT_CALLBACK, 0,
             reinterpret_cast<void*>(
                 static_cast<gnutls_certificate_retrieve_function2*>(&onCertificateRequest))});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                           const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    m_daemon = MHD_start_daemon(flags, 0, &StatusServer::onAccept, this, &StatusServer::onAccess,
                                this, MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (m_daemon == nullptr) {
        throw ServiceError("cannot listen on " + m_settings.address + ":" +
                           std::to_string(m_settings.port));
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info != nullptr ? info->port : m_settings.port;
    m_watchThread = std::thread([this] { watch(); });
}

StatusServer::~StatusServer() {
    {
        std::lock_guard lock(m_watchMutex);
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    m_watchThread.join();
    MHD_stop_daemon(m_daemon);
}

StatusServer::Connection* StatusServer::connectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
}

std::shared_ptr<const TlsKeyPair> StatusServer::keyPair() const {
    std::lock_guard lock(m_keyPairMutex);
    return m_keyPair;
}

void StatusServer::replaceKeyPair(std::shared_ptr<const TlsKeyPair> pair) {
    std::lock_guard lock(m_keyPairMutex);
    m_keyPair = std::move(pair);
}

int StatusServer::onCertificateRequest(gnutls_session_t session, const gnutls_datum_t*, int,
                                       const gnutls_pk_algorithm_t*, int,
                                       gnutls_pcert_st** certificates, unsigned* count,
                                       gnutls_privkey_t* key) {
    // libmicrohttpd keeps its connection as the session's pointer.
    auto* handle = static_cast<MHD_Connection*>(gnutls_session_get_ptr(session));
    Connection* state = handle != nullptr ? connectionOf(handle) : nullptr;
    if (state == nullptr || state->server == nullptr) {
        return -1;
    }
    std::shared_ptr<const TlsKeyPair> pair = state->server->keyPair();
    if (!pair) {
        return -1;
    }
    pair->select(certificates, count, key);
    state->keyPair = std::move(pair);
    return 0;
}

void StatusServer::stopAccepting() {
    if (!m_accepting) {
        return;
    }
    m_accepting = false;
    const MHD_socket listener = MHD_quiesce_daemon(m_daemon);
    if (listener != MHD_INVALID_SOCKET) {
        close(listener);
    }
}

bool StatusServer::waitUntilIdle(std::chrono::milliseconds grace) {
    std::unique_lock lock(m_openMutex);
    return m_openChanged.wait_for(lock, grace, [this] { return m_openRequests == 0; });
}

void StatusServer::log(LogLevel level, const std::string& line) const {
    if (!m_log) {
        return;
    }
    try {
        m_log(level, line);
    } catch (...) {
        // A log that cannot be written never costs a request its answer.
    }
}

MHD_Result StatusServer::onAccept(void* self, const sockaddr* address, socklen_t length) {
    auto& server = *static_cast<StatusServer*>(self);
    try {
        const ClientAddress client(address, length, server.m_settings.ipv6PrefixLength);
        switch (server.m_connectionCounter.admits(client.limitKey())) {
            case ConnectionCounter::Verdict::Admitted:
                return MHD_YES;
            case ConnectionCounter::Verdict::TotalLimit:
                server.m_metrics.recordConnectionRefused("total");
                break;
            case ConnectionCounter::Verdict::ClientLimit:
                server.m_metrics.recordConnectionRefused("per_client");
                break;
        }
        server.log(LogLevel::Debug, "connection from " + client.text() + " refused at the limit");
    } catch (...) {
    }
    return MHD_NO;
}

void StatusServer::onConnection(void* self, MHD_Connection* connection, void** socketContext,
                                MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<StatusServer*>(self);
    try {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto state = std::make_unique<Connection>();
            const MHD_ConnectionInfo* address =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            const sockaddr* peer = address != nullptr ? address->client_addr : nullptr;
            const ClientAddress client(peer, peer != nullptr ? addressLength(peer) : 0,
                                       server.m_settings.ipv6PrefixLength);
            state->server = &server;
            state->handle = connection;
            state->client = client.text();
            state->limitKey = client.limitKey();
            const MHD_ConnectionInfo* fd =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            state->fd = fd != nullptr ? fd->connect_fd : -1;
            state->deadline = Clock::now() + server.m_settings.headerTimeout;
            server.m_connectionCounter.opened(state->limitKey);
            server.m_metrics.connectionOpened();
            std::lock_guard lock(server.m_watchMutex);
            server.m_connections.insert(state.get());
            *socketContext = state.release();
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socketContext != nullptr) {
            // Called before the daemon closes the socket, so the watch thread never touches a
            // descriptor that another connection may own by then.
            std::unique_ptr<Connection> state(static_cast<Connection*>(*socketContext));
            *socketContext = nullptr;
            {
                std::lock_guard lock(server.m_watchMutex);
                server.m_connections.erase(state.get());
            }
            server.m_connectionCounter.closed(state->limitKey);
            server.m_metrics.connectionClosed();
        }
    } catch (...) {
    }
}

void* StatusServer::onRequestLine(void* self, const char*, MHD_Connection* connection) {
    auto& server = *static_cast<StatusServer*>(self);
    try {
        auto holder = std::make_unique<std::shared_ptr<Request>>(std::make_shared<Request>());
        Connection* state = connectionOf(connection);
        (*holder)->connection = state;
        if (state != nullptr) {
            std::lock_guard lock(server.m_watchMutex);
            state->current = holder->get();
            if (state->phase == Connection::Phase::Idle) {
                // The first line of the next request on a kept-alive connection: its head
                // has the header time-out from now.
                state->phase = Connection::Phase::Head;
                state->deadline = Clock::now() + server.m_settings.headerTimeout;
            }
        }
        {
            std::lock_guard lock(server.m_openMutex);
            ++server.m_openRequests;
        }
        return holder.release();
    } catch (...) {
        // The access handler answers a request without context with 500.
        return nullptr;
    }
}

MHD_Result StatusServer::onAccess(void* self, MHD_Connection* connection, const char* url,
                                  const char* method, const char*, const char* uploadData,
                                  std::size_t* uploadDataSize, void** context) {
    auto& server = *static_cast<StatusServer*>(self);
    try {
        if (*context == nullptr) {
            return server.reject(connection, 500, "internal error");
        }
        const std::shared_ptr<Request> request = *static_cast<std::shared_ptr<Request>*>(*context);
        return server.access(connection, request, url, method, uploadData, uploadDataSize);
    } catch (...) {
        // No exception may cross libmicrohttpd's C frames. A response may be queued already,
        // in which case the connection is closed instead.
        try {
            *uploadDataSize = 0;
            return server.reject(connection, 500, "internal error");
        } catch (...) {
            return MHD_NO;
        }
    }
}

MHD_Result StatusServer::access(MHD_Connection* connection, const std::shared_ptr<Request>& request,
                                const char* url, const char* method, const char* uploadData,
                                std::size_t* uploadDataSize) {
    if (!request->begun) {
        request->begun = true;
        if (request->connection != nullptr) {
            std::lock_guard lock(m_watchMutex);
            request->connection->phase = Connection::Phase::Body;
            request->connection->deadline = Clock::now() + m_settings.bodyTimeout;
        }
        return begin(connection, *request, url, method);
    }
    if (*uploadDataSize != 0) {
        return receive(connection, *request, uploadData, uploadDataSize);
    }
    if (request->phase == Request::Phase::Receiving && request->connection != nullptr) {
        std::lock_guard lock(m_watchMutex);
        request->connection->phase = Connection::Phase::Busy;
    }
    return dispatch(connection, request);
}

void StatusServer::onCompleted(void* self, MHD_Connection* connection, void** context,
                               MHD_RequestTerminationCode) {
    auto& server = *static_cast<StatusServer*>(self);
    auto* holder = static_cast<std::shared_ptr<Request>*>(*context);
    if (holder == nullptr) {
        return;
    }
    try {
        if (Connection* state = connectionOf(connection)) {
            std::lock_guard lock(server.m_watchMutex);
            state->current = nullptr;
            state->phase = Connection::Phase::Idle;
            // A kept-alive connection waits for its next request under the idle time-out; a
            // request line trickled byte by byte still has to end within the head's time.
            state->deadline = Clock::now() +
                              std::chrono::seconds(server.m_settings.idleTimeoutSeconds) +
                              server.m_settings.headerTimeout;
        }
    } catch (...) {
    }
    delete holder;
    *context = nullptr;
    {
        std::lock_guard lock(server.m_openMutex);
        --server.m_openRequests;
    }
    server.m_openChanged.notify_all();
}

void StatusServer::onDaemonLog(void* self, const char* format, va_list arguments) {
    auto& server = *static_cast<StatusServer*>(self);
    try {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        server.daemonMessage(std::move(line));
    } catch (...) {
    }
}

void StatusServer::daemonMessage(std::string text) {
    // The daemon answers some malformed requests itself, without calling the access handler;
    // they are counted with the service's own refusals.
    static constexpr std::string_view kRefused = "Error processing request (HTTP response code is ";
    if (text.starts_with(kRefused)) {
        const int status = std::atoi(text.c_str() + kRefused.size());
        if (status >= 400 && status <= 599) {
            m_metrics.recordRejection(status);
        }
    }
    if (text.starts_with("Failed to parse `Content-Length'")) {
        answerBadFraming(400, "Content-Length is not a number");
    } else if (text.starts_with("Too large value of 'Content-Length'")) {
        answerBadFraming(
            413, "request body exceeds " + std::to_string(m_settings.maxBodyBytes) + " bytes");
    }
    const DaemonMessage message = classifyDaemonMessage(text);
    log(message.level, "http: " + message.text);
}

void StatusServer::answerBadFraming(int httpStatus, const std::string& message) {
    // libmicrohttpd 0.9.75 refuses a bad Content-Length by queueing its own reply and then
    // builds that reply's header block a second time, so the client would read a broken
    // reply. It tells of the refusal through this log message, on its own thread, while the
    // connection concerned is the only one whose head is parsed but has neither had a handler
    // call nor a reply queued. That connection gets a well-formed reply here, and its sending
    // side is shut, so that the daemon's own bytes never leave.
    std::lock_guard lock(m_watchMutex);
    for (Connection* state : m_connections) {
        if (state->current == nullptr || state->current->begun || state->fd < 0 ||
            MHD_get_connection_info(state->handle, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE) ==
                nullptr ||
            MHD_get_connection_info(state->handle, MHD_CONNECTION_INFO_HTTP_STATUS) != nullptr) {
            continue;
        }
        // Counted from the daemon's next message, which every such refusal is followed by.
        const std::string body = ReplyWriter::errorReply(httpStatus, message);
        const std::string reply =
            "HTTP/1.1 " + std::to_string(httpStatus) + " " +
            std::string(ChainEntry::standardReasonPhrase(httpStatus)) +
            "\r\nConnection: close\r\nContent-Type: application/json\r\nCache-Control: "
            "no-store\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        if (m_tls) {
            const MHD_ConnectionInfo* session =
                MHD_get_connection_info(state->handle, MHD_CONNECTION_INFO_GNUTLS_SESSION);
            if (session != nullptr && session->tls_session != nullptr) {
                gnutls_record_send(static_cast<gnutls_session_t>(session->tls_session),
                                   reply.data(), reply.size());
            }
        } else {
            // A fresh reply on an idle socket fits its send buffer whole.
            (void)send(state->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        shutdown(state->fd, SHUT_WR);
        state->dropped = true;
        break;
    }
}

void StatusServer::watch() {
    // Often enough that a slow request is closed, and a gone client's check cancelled, within
    // a small part of a second of its time.
    constexpr auto kInterval = std::chrono::milliseconds(100);
    std::unique_lock lock(m_watchMutex);
    std::vector<pollfd> polled;
    std::vector<Connection*> pollOwners;
    while (!m_watchWake.wait_for(lock, kInterval, [this] { return m_watchStop; })) {
        const auto now = Clock::now();
        polled.clear();
        pollOwners.clear();
        for (Connection* state : m_connections) {
            if (state->pending) {
                polled.push_back({state->fd, POLLRDHUP, 0});
                pollOwners.push_back(state);
                continue;
            }
            if (state->dropped || state->fd < 0 || state->phase == Connection::Phase::Busy ||
                now < state->deadline) {
                continue;
            }
            // Shutting the socket makes the daemon see its end at once and close it; the
            // descriptor is still the daemon's, since it closes it only after telling
            // onConnection, which waits for this lock.
            state->dropped = true;
            shutdown(state->fd, SHUT_RDWR);
            const bool body = state->phase == Connection::Phase::Body;
            m_metrics.recordConnectionDropped(body ? "body_timeout" : "header_timeout");
            log(LogLevel::Debug, "connection from " + state->client + " closed: request " +
                                     (body ? "body" : "head") + " too slow");
        }
        if (polled.empty() || poll(polled.data(), polled.size(), 0) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // A suspended connection is not read by the daemon, so the end of the client's
            // side (FIN) or a reset shows here.
            if ((polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            Connection* state = pollOwners[i];
            const std::shared_ptr<Request> request = std::move(state->pending);
            request->abandoned = true;
            if (m_engine != nullptr) {
                m_engine->cancel(request->ticket);
            }
        }
    }
}

MHD_Result StatusServer::begin(MHD_Connection* connection, Request& request, const char* url,
                               const char* method) {
    const std::string_view path(url);
    const std::string_view verb(method);
    // The connection's address, read once when it was accepted.
    static const std::string kUnknown = "-";
    const std::string& limitKey =
        request.connection != nullptr ? request.connection->limitKey : kUnknown;
    request.client = request.connection != nullptr ? request.connection->client : kUnknown;

    // RFC 9112 section 6.3: a message with both, or with differing lengths, may be framed
    // otherwise by a proxy in front, which would let a second request hide in this one's
    // body. The connection cannot be read on safely, so the refusal comes at once and the
    // connection closes after it.
    int lengths = 0;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &countContentLength, &lengths);
    const bool transferEncoding =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                    MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
    if (lengths > 1 || (lengths == 1 && transferEncoding)) {
        request.phase = Request::Phase::Answered;
        return reject(connection, 400,
                      lengths > 1 ? "more than one Content-Length"
                                  : "Content-Length together with Transfer-Encoding");
    }

    const bool all = m_settings.routes == Routes::All;
    if (path == kHealthPath) {
        request.route = Route::Health;
    } else if (all && path == kMetricsPath) {
        request.route = Route::Metrics;
    } else if (all && path == kStatusPath) {
        request.route = Route::Status;
    }

    switch (request.route) {
        case Route::Unknown:
            request.rejection = RequestRejection{404, "not found"};
            break;
        case Route::Health:
        case Route::Metrics:
            if (verb != "GET" && verb != "HEAD") {
                request.rejection = RequestRejection{405, "method not allowed"};
                request.allow = "GET, HEAD";
            }
            break;
        case Route::Status:
            if (verb != "POST") {
                request.rejection = RequestRejection{405, "method not allowed"};
                request.allow = "POST";
            } else if (!isJsonMediaType(MHD_lookup_connection_value(
                           connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE))) {
                request.rejection = RequestRejection{415, "Content-Type must be application/json"};
            } else if (!m_rateLimiter.tryAcquire(limitKey)) {
                request.rejection = RequestRejection{429, "rate limit exceeded"};
            }
            break;
    }

    const char* lengthHeader =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const unsigned long long announced =
        lengthHeader != nullptr ? std::strtoull(lengthHeader, nullptr, 10) : 0;
    if (request.route == Route::Status && !request.rejection &&
        announced > m_settings.maxBodyBytes) {
        request.rejection = RequestRejection{
            413, "request body exceeds " + std::to_string(m_settings.maxBodyBytes) + " bytes"};
    }
    // A refusal is answered at once, before any body, when the client waits for "100
    // Continue" or announces more than is worth reading; otherwise after the body.
    const bool expectsContinue =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_EXPECT) != nullptr;
    if (request.rejection && (expectsContinue || announced > kDiscardLimit)) {
        request.phase = Request::Phase::Answered;
        return reject(connection, request.rejection->httpStatus, request.rejection->message,
                      request.allow);
    }
    return MHD_YES;
}

MHD_Result StatusServer::receive(MHD_Connection* connection, Request& request,
                                 const char* uploadData, std::size_t* uploadDataSize) {
    const std::size_t size = *uploadDataSize;
    *uploadDataSize = 0;
    if (request.phase != Request::Phase::Receiving) {
        return MHD_YES;
    }
    request.bodyBytes += size;
    if (request.route == Route::Status && !request.rejection) {
        if (request.bodyBytes > m_settings.maxBodyBytes) {
            request.rejection = RequestRejection{
                413, "request body exceeds " + std::to_string(m_settings.maxBodyBytes) + " bytes"};
            request.body.clear();
            request.body.shrink_to_fit();
        } else {
            request.body.append(uploadData, size);
        }
    }
    if (request.bodyBytes > kDiscardLimit) {
        if (!request.rejection) {
            request.rejection = RequestRejection{413, "request body too large"};
        }
        request.phase = Request::Phase::Answered;
        return reject(connection, request.rejection->httpStatus, request.rejection->message);
    }
    return MHD_YES;
}

MHD_Result StatusServer::dispatch(MHD_Connection* connection,
                                  const std::shared_ptr<Request>& request) {
    switch (request->phase) {
        case Request::Phase::Answered:
            return MHD_YES;
        case Request::Phase::Pending: {
            std::optional<CheckResult> result;
            {
                std::lock_guard lock(request->mutex);
                result.swap(request->result);
            }
            if (!result) {
                return MHD_YES;
            }
            request->phase = Request::Phase::Answered;
            if (request->abandoned) {
                // The client has gone; closing frees its connection slot at once.
                return MHD_NO;
            }
            if (result->code == kCancelledCode) {
                // The service gave up on the check, not the target: the truth is that the
                // service is unavailable, whatever had arrived so far.
                m_metrics.recordRejection(503);
                return queue(connection, 503,
                             ReplyWriter::errorReply(503, "the service is shutting down"),
                             "application/json", {{MHD_HTTP_HEADER_RETRY_AFTER, "5"}});
            }
            return queue(connection, 200, ReplyWriter::checkReply(*result), "application/json");
        }
        case Request::Phase::Receiving:
            break;
    }
    if (request->rejection) {
        request->phase = Request::Phase::Answered;
        return reject(connection, request->rejection->httpStatus, request->rejection->message,
                      request->allow);
    }
    request->phase = Request::Phase::Answered;
    switch (request->route) {
        case Route::Health:
            return queue(connection, 200, R"({"status":"ok"})", "application/json");
        case Route::Metrics:
            return queue(connection, 200, m_metrics.render(), "text/plain; version=0.0.4");
        case Route::Status:
            break;
        case Route::Unknown:
            return reject(connection, 404, "not found");
    }
    std::string url;
    try {
        url = StatusRequest::parse(request->body).requestUrl();
    } catch (const RequestRejection& rejection) {
        return reject(connection, rejection.httpStatus, rejection.message);
    }
    request->body.clear();
    request->body.shrink_to_fit();
    if (m_engine == nullptr || m_pending.load() >= m_settings.maxChecks) {
        return reject(connection, 503, "too many checks in progress");
    }
    request->phase = Request::Phase::Pending;
    return startCheck(connection, request, std::move(url));
}

MHD_Result StatusServer::startCheck(MHD_Connection* connection,
                                    const std::shared_ptr<Request>& request, std::string url) {
    ++m_pending;
    m_metrics.checkStarted();
    // Suspended before the check is handed over, so that a completion arriving at once finds a
    // suspended connection to resume.
    MHD_suspend_connection(connection);
    const CheckEngine::Ticket ticket =
        m_engine->submit(std::move(url), [this, request, connection](CheckResult result) {
            checkDone(request, connection, std::move(result));
        });
    std::lock_guard lock(m_watchMutex);
    if (!request->checkEnded && request->connection != nullptr) {
        // From now on the watch thread sees the client go away.
        request->ticket = ticket;
        request->connection->pending = request;
    }
    return MHD_YES;
}

void StatusServer::checkDone(const std::shared_ptr<Request>& request, MHD_Connection* connection,
                             CheckResult result) {
    {
        std::lock_guard lock(m_watchMutex);
        request->checkEnded = true;
        if (request->connection != nullptr) {
            request->connection->pending.reset();
        }
    }
    m_metrics.checkFinished();
    try {
        if (request->abandoned) {
            m_metrics.recordAbandoned();
        } else {
            m_metrics.recordCheck(result.code.value_or("none"), result.duration);
        }
        std::string chain;
        for (const ChainEntry& entry : result.chain) {
            if (!chain.empty()) {
                chain += ',';
            }
            chain += std::to_string(entry.statusCode);
        }
        log(LogLevel::Info, utcNow() + " check client=" + request->client +
                                " url=" + forLog(withoutUserInfo(result.requestUrl)) +
                                " code=" + result.code.value_or("-") +
                                " chain=" + (chain.empty() ? "-" : chain) +
                                " duration_ms=" + ReplyWriter::millisecondsText(result.duration) +
                                (request->abandoned ? " client_gone" : ""));
    } catch (...) {
        // The connection is resumed and answered all the same.
    }
    {
        std::lock_guard lock(request->mutex);
        request->result = std::move(result);
    }
    --m_pending;
    MHD_resume_connection(connection);
}

MHD_Result StatusServer::reject(MHD_Connection* connection, int httpStatus,
                                const std::string& message, const std::string& allow) {
    m_metrics.recordRejection(httpStatus);
    const std::string body = ReplyWriter::errorReply(httpStatus, message);
    if (!allow.empty()) {
        return queue(connection, httpStatus, body, "application/json",
                     {{MHD_HTTP_HEADER_ALLOW, allow}});
    }
    if (httpStatus == 429) {
        const unsigned rate = std::max(1u, m_settings.ratePerMinute);
        return queue(connection, httpStatus, body, "application/json",
                     {{MHD_HTTP_HEADER_RETRY_AFTER, std::to_string((60 + rate - 1) / rate)}});
    }
    if (httpStatus == 503) {
        return queue(connection, httpStatus, body, "application/json",
                     {{MHD_HTTP_HEADER_RETRY_AFTER, "1"}});
    }
    return queue(connection, httpStatus, body, "application/json");
}

}  // namespace quelvar::status
