// The direct profile on the wire: every case runs against the scripted loopback server, which
// records the exact request and answers exact reply bytes.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "http/DirectBodyDecoder.h"
#include "http/DirectClient.h"
#include "http/DirectReplyReader.h"
#include "http/DirectRequest.h"
#include "http/TlsLibrary.h"
#include "tests/fixtures/Certificates.h"
#include "tests/fixtures/FullListener.h"
#include "tests/fixtures/ScriptedServer.h"
#include "tests/fixtures/TestFiles.h"
#include "tests/fixtures/ThrowMessage.h"
#include "tests/fixtures/Wine.h"
#include "tests/http/SocketTransport.h"

namespace quelvar {
namespace {

using namespace std::chrono_literals;
using test::Certificate;
using test::CertificateSettings;
using test::Exchange;
using test::ScriptedServer;
using test::ServerOptions;
using test::TlsSettings;

// The request a direct GET sends; "{host}" stands for the server's address and port.
std::string get(const std::string& target, const std::string& host = "{host}") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
           "User-Agent: Mozilla/5.0 (compatible; Quelvar DirectClient/1.0)\r\n"
           "\r\n";
}

std::string replaceHost(std::string text, const std::string& host) {
    const auto at = text.find("{host}");
    return at == std::string::npos ? text : text.replace(at, 6, host);
}

// Shows control characters and long runs so that a failing case reads at a glance.
std::string printable(const std::string& text) {
    if (text.size() > 200) {
        return printable(text.substr(0, 200)) + "...(" + std::to_string(text.size()) + " bytes)";
    }
    std::string shown;
    for (const char c : text) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown += c;
        }
    }
    return shown;
}

// What a GET ended with: a returned body, a status error, or another error.
struct Outcome {
    enum class Kind { Returns, StatusError, Fails };
    Kind kind = Kind::Fails;
    int code = 0;
    std::string message;  // status line of a status error, text of another error
    std::string body;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    switch (outcome.kind) {
        case Outcome::Kind::Returns:
            *out << "returns " << outcome.code << " \"" << printable(outcome.body) << "\"";
            break;
        case Outcome::Kind::StatusError:
            *out << "status error " << outcome.code << " \"" << printable(outcome.message)
                 << "\" body \"" << printable(outcome.body) << "\"";
            break;
        case Outcome::Kind::Fails:
            *out << "fails \"" << printable(outcome.message) << "\"";
            break;
    }
}

Outcome returns(int code, std::string body) {
    return {Outcome::Kind::Returns, code, {}, std::move(body)};
}
Outcome statusError(int code, std::string statusLine, std::string body = {}) {
    return {Outcome::Kind::StatusError, code, std::move(statusLine), std::move(body)};
}
Outcome fails(std::string message) {
    return {Outcome::Kind::Fails, 0, std::move(message), {}};
}

Outcome runGet(DirectClient& client, const std::string& url) {
    try {
        std::string body = client.get(url);
        return returns(client.responseCode(), std::move(body));
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(client.responseCode(), error.statusCode());
        return statusError(error.statusCode(), error.what(), error.body());
    } catch (const Error& error) {
        return fails(error.what());
    }
}

DirectClient::Timeouts shortTimeouts(std::chrono::milliseconds read = 5000ms) {
    return {.connect = 5000ms, .read = read};
}

const std::string kTimedOut = test::socketFailure(test::SocketFailure::TimedOut);
const std::string kReset = test::socketFailure(test::SocketFailure::Reset);

// ---------------------------------------------------------------------------------------------
// The request a URL makes: where it goes and its exact bytes.

TEST(DirectRequestTest, BuildsTheRequestOfEachUrl) {
    struct Case {
        const char* name;
        std::string url;
        std::string host;
        std::string port;
        AddressFamily family;
        bool tls;
        std::string text;
        bool hasPassword = false;
    };
    const Case cases[] = {
        {"written port is kept", "http://probe.test:8080/healthcheck", "probe.test", "8080",
         AddressFamily::IPv4, false, get("/healthcheck", "probe.test:8080")},
        {"http default port is elided", "http://probe.test:80/healthcheck", "probe.test", "80",
         AddressFamily::IPv4, false, get("/healthcheck", "probe.test")},
        {"https default port is elided", "https://probe.test:443/lumora_web/loja", "probe.test",
         "443", AddressFamily::IPv4, true, get("/lumora_web/loja", "probe.test")},
        {"missing port takes the default", "https://probe.test/x", "probe.test", "443",
         AddressFamily::IPv4, true, get("/x", "probe.test")},
        {"https port on http is kept", "http://probe.test:443/", "probe.test", "443",
         AddressFamily::IPv4, false, get("/", "probe.test:443")},
        {"http port on https is kept", "https://probe.test:80/", "probe.test", "80",
         AddressFamily::IPv4, true, get("/", "probe.test:80")},
        {"port compared as written", "http://probe.test:080/", "probe.test", "080",
         AddressFamily::IPv4, false, get("/", "probe.test:080")},
        {"scheme without regard to case", "HTTPS://probe.test:443/", "probe.test", "443",
         AddressFamily::IPv4, true, get("/", "probe.test")},
        {"IPv6 literal in brackets", "http://[::1]:8080/api-docs/", "::1", "8080",
         AddressFamily::IPv6, false, get("/api-docs/", "[::1]:8080")},
        {"IPv6 literal on the default port", "https://[fe80::1]/", "fe80::1", "443",
         AddressFamily::IPv6, true, get("/", "[fe80::1]")},
        {"IP address", "http://192.0.2.7:21465/api-docs/", "192.0.2.7", "21465",
         AddressFamily::IPv4, false, get("/api-docs/", "192.0.2.7:21465")},
        {"no scheme reads as http", "probe.test:8080/healthcheck", "probe.test", "8080",
         AddressFamily::IPv4, false, get("/healthcheck", "probe.test:8080")},
        {"no path asks for /", "http://probe.test", "probe.test", "80", AddressFamily::IPv4, false,
         get("/", "probe.test")},
        {"query as written, fragment dropped", "http://probe.test/a b/c.html?x=1&y=%41 z#top",
         "probe.test", "80", AddressFamily::IPv4, false,
         get("/a b/c.html?x=1&y=%41 z", "probe.test")},
        {"empty query keeps its ?", "http://probe.test/x?", "probe.test", "80", AddressFamily::IPv4,
         false, get("/x?", "probe.test")},
        {"backslashes count as slashes", "http://probe.test\\api\\docs?a\\b", "probe.test", "80",
         AddressFamily::IPv4, false, get("/api/docs?a\\b", "probe.test")},
        {"credentials are never sent", "http://user:secret@probe.test:8080/x", "probe.test", "8080",
         AddressFamily::IPv4, false, get("/x", "probe.test:8080"), true},
        {"user without password", "http://user@probe.test/x", "probe.test", "80",
         AddressFamily::IPv4, false, get("/x", "probe.test"), false},
        {"empty password", "http://user:@probe.test/x", "probe.test", "80", AddressFamily::IPv4,
         false, get("/x", "probe.test"), false},
        {"other scheme with a port goes plain", "gopher://probe.test:70/x", "probe.test", "70",
         AddressFamily::IPv4, false, get("/x", "probe.test:70")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DirectRequest request(c.url);
        EXPECT_EQ(request.host(), c.host);
        EXPECT_EQ(request.port(), c.port);
        EXPECT_EQ(request.addressFamily(), c.family);
        EXPECT_EQ(request.usesTls(), c.tls);
        EXPECT_EQ(request.hasPassword(), c.hasPassword);
        EXPECT_EQ(request.text(), c.text);
    }
}

TEST(DirectRequestTest, RefusesUrlsItCannotSend) {
    struct Case {
        const char* name;
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"empty host", "http:///healthcheck", "A Host is required"},
        {"empty host with port", "http://:8080/", "A Host is required"},
        {"empty text", "", "A Host is required"},
        {"unknown scheme without port", "ftp://probe.test/file", "Unknown Protocol"},
        {"port that is no number", "http://probe.test:http/", "Invalid port number \"http\""},
        {"port out of range", "http://probe.test:65536/", "Invalid port number \"65536\""},
        {"port zero", "http://probe.test:0/", "Invalid port number \"0\""},
        {"line break in the target", "http://probe.test/a\r\nX-Injected: 1",
         "Invalid character in URL"},
        {"control character in the host", "http://probe\x01.test/", "Invalid character in URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MESSAGE(DirectRequest request(c.url), Error, c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Body text by charset.

TEST(DirectBodyDecoderTest, DecodesByTheCharsetTheReplyNames) {
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"Content-Type charset", "text/plain; charset=iso-8859-1", "caf\xE9", "caf\u00E9"},
        {"charset name case and quotes", "text/plain; CHARSET=\"ISO-8859-1\"", "caf\xE9",
         "caf\u00E9"},
        {"single-quoted charset", "text/plain;charset='windows-1252'", "\x80", "\u20AC"},
        {"utf-8 charset", "text/html; charset=UTF-8", "caf\xC3\xA9", "caf\u00E9"},
        {"bytes foreign to the charset become U+FFFD", "text/plain; charset=utf-8",
         "a\xFF"
         "b",
         "a\uFFFDb"},
        {"truncated sequence at the end", "text/plain; charset=utf-8", "ab\xC3", "ab\uFFFD"},
        {"multi-byte charset", "text/plain; charset=shift_jis", "\x82\xA0", "\u3042"},
        {"unknown charset reads 8-bit", "text/plain; charset=x-no-such-charset", "caf\xE9",
         "caf\u00E9"},
        {"iconv options are no charset", "text/plain; charset=utf-8//IGNORE", "caf\xC3\xA9",
         "caf\u00C3\u00A9"},
        {"no charset, valid UTF-8", "text/plain", "caf\xC3\xA9", "caf\u00E9"},
        {"no charset, not UTF-8", "text/plain", "caf\xE9", "caf\u00E9"},
        {"no Content-Type at all", "", "ok", "ok"},
        {"HTML meta charset", "text/html", "<html><head><META Charset=\"iso-8859-1\">caf\xE9",
         "<html><head><META Charset=\"iso-8859-1\">caf\u00E9"},
        {"HTML meta http-equiv", "text/html",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\x80",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\u20AC"},
        {"meta of an untyped body", "", "<meta charset=iso-8859-1>\xE9",
         "<meta charset=iso-8859-1>\u00E9"},
        {"header charset wins over meta", "text/html; charset=utf-8",
         "<meta charset=\"iso-8859-1\">caf\xC3\xA9", "<meta charset=\"iso-8859-1\">caf\u00E9"},
        {"meta of a text/plain body is text", "text/plain",
         "<meta charset=\"iso-8859-1\">caf\xC3\xA9", "<meta charset=\"iso-8859-1\">caf\u00E9"},
        {"XML declaration", "application/xml",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00E9</a>"},
        {"XML declaration after blanks", "text/xml",
         "\r\n <?xml version='1.0' encoding='windows-1252'?><a>\x80</a>",
         "\r\n <?xml version='1.0' encoding='windows-1252'?><a>\u20AC</a>"},
        {"encoding after the declaration is no declaration", "application/xml",
         "<?xml version=\"1.0\"?><a encoding=\"iso-8859-1\">\xC3\xA9</a>",
         "<?xml version=\"1.0\"?><a encoding=\"iso-8859-1\">\u00E9</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectBodyDecoder::text(c.contentType, c.body), c.text);
    }
}

// ---------------------------------------------------------------------------------------------
// Wire cases: the raw reply, the exact request, the outcome.

struct WireCase {
    WireCase(const char* caseName, std::string replyBytes, std::string requestBytes,
             Outcome outcome)
        : name(caseName),
          reply(std::move(replyBytes)),
          request(std::move(requestBytes)),
          expected(std::move(outcome)) {}

    WireCase at(std::string path) const {
        return with([&](WireCase& c) { c.urlPath = path; });
    }
    WireCase withUser(std::string info) const {
        return with([&](WireCase& c) { c.userInfo = info; });
    }
    WireCase acting(Exchange::Action how) const {
        return with([&](WireCase& c) { c.action = how; });
    }
    WireCase trickled(std::size_t size, std::chrono::milliseconds delay) const {
        return with([&](WireCase& c) {
            c.chunkSize = size;
            c.chunkDelay = delay;
        });
    }
    // Keeps the connection open after the reply, so a client that waited for the close instead
    // of the reply's own end would time out.
    WireCase keptOpen() const {
        return with([](WireCase& c) { c.closeAfter = false; });
    }
    WireCase readingFor(std::chrono::milliseconds timeout) const {
        return with([&](WireCase& c) { c.readTimeout = timeout; });
    }

    const char* name;
    std::string reply;
    std::string request;
    Outcome expected;
    std::string urlPath = "/healthcheck";
    std::string userInfo;
    Exchange::Action action = Exchange::Action::Reply;
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    bool closeAfter = true;
    std::chrono::milliseconds readTimeout{5000};

private:
    template <typename Change>
    WireCase with(Change change) const {
        WireCase copy = *this;
        change(copy);
        return copy;
    }
};

void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.name;
}

std::string repeated(const std::string& line, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

const std::string kChunked =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    "5\r\nhello\r\n6;name=value\r\n world\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n";
const std::string kMultipartBody =
    "--XyZ\r\nContent-Range: bytes 0-3/10\r\n\r\nab--XyZ--cd\r\n--XyZ\r\nContent-Range: bytes "
    "6-9/10\r\n\r\nghij\r\n--XyZ--";
const std::string kMultipart =
    "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=\"XyZ\"\r\n\r\n" +
    kMultipartBody + "\r\nepilogue\r\n";

const std::string kLongHeaderValue(DirectReplyReader::kMaxLineLength - 8, 'a');

const WireCase kWireCases[] = {
    // Body framing.
    WireCase("ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
             get("/healthcheck"), returns(200, "hello"))
        .keptOpen(),
    WireCase("ContentLengthLeavesLaterBytes", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nhello",
             get("/healthcheck"), returns(200, "hel")),
    WireCase("CloseWithinAnnouncedLengthEndsBody",
             "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", get("/healthcheck"),
             returns(200, "short")),
    WireCase("Chunked", kChunked, get("/healthcheck"), returns(200, "hello world0123456789"))
        .keptOpen(),
    WireCase("ChunkedWinsOverContentLength",
             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
             "3\r\nabc\r\n0\r\n\r\n",
             get("/healthcheck"), returns(200, "abc"))
        .keptOpen(),
    WireCase("ChunkedCutMidChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
             get("/healthcheck"), returns(200, "abc")),
    WireCase("UnreadableChunkSizeEndsBody",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore",
             get("/healthcheck"), returns(200, "abc"))
        .keptOpen(),
    WireCase("MultipartUpToClosingBoundary", kMultipart, get("/healthcheck"),
             returns(206, kMultipartBody))
        .keptOpen(),
    WireCase("MultipartTrickled", kMultipart, get("/healthcheck"), returns(206, kMultipartBody))
        .trickled(3, 1ms)
        .keptOpen(),
    WireCase("UntilClose",
             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nread until the server closes",
             get("/healthcheck"), returns(200, "read until the server closes")),
    WireCase("Http10UntilClose", "HTTP/1.0 200 OK\r\n\r\nold", get("/healthcheck"),
             returns(200, "old")),
    WireCase("NoContentHasNoBody", "HTTP/1.1 204 No Content\r\n\r\n", get("/healthcheck"),
             returns(204, ""))
        .keptOpen(),
    WireCase("NotModifiedHasNoBodyAndFails", "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n",
             get("/healthcheck"), statusError(304, "HTTP/1.1 304 Not Modified"))
        .keptOpen(),
    WireCase("LineFeedOnlyLines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", get("/healthcheck"),
             returns(200, "ok"))
        .keptOpen(),
    WireCase("FoldedHeaderValue", "HTTP/1.1 200 OK\r\nContent-Length:\r\n 2\r\n\r\nokay",
             get("/healthcheck"), returns(200, "ok")),
    WireCase("TricklingBytes",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nslow\r\n0\r\n\r\n",
             get("/healthcheck"), returns(200, "slow"))
        .trickled(1, 2ms)
        .keptOpen()
        .readingFor(1000ms),

    // Statuses.
    WireCase("Created", "HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nmade",
             get("/healthcheck"), returns(201, "made")),
    WireCase("LastSuccessStatus", "HTTP/1.1 299 Whatever\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), returns(299, "")),
    WireCase("RedirectIsNotFollowed",
             "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: "
             "5\r\n\r\nmoved",
             get("/api-docs"), statusError(301, "HTTP/1.1 301 Moved Permanently", "moved"))
        .at("/api-docs"),
    WireCase("NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing",
             get("/healthcheck"), statusError(404, "HTTP/1.1 404 Not Found", "missing")),
    WireCase("ServerError", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops",
             get("/healthcheck"), statusError(500, "HTTP/1.1 500 Internal Server Error", "oops")),
    WireCase("ContinueThenOk",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
             get("/healthcheck"), returns(200, "ok"))
        .keptOpen(),
    WireCase("TwoContinuesThenNotFound",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX-Note: again\r\n\r\n"
             "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), statusError(404, "HTTP/1.1 404 Not Found")),
    WireCase("ContinueThenClose", "HTTP/1.1 100 Continue\r\n\r\n", get("/healthcheck"),
             fails("Connection Closed Gracefully.")),
    WireCase("OtherInformationalIsFinal",
             "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
             get("/healthcheck"), statusError(103, "HTTP/1.1 103 Early Hints")),
    WireCase("StatusWithoutReason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok",
             get("/healthcheck"), returns(200, "ok")),
    WireCase("StatusCodeEndsAtFullStop", "HTTP/1.1 200.5 OK\r\nContent-Length: 2\r\n\r\nok",
             get("/healthcheck"), returns(200, "ok")),
    WireCase("GarbageStatusLine", "garbage\r\n\r\nbody", get("/healthcheck"),
             statusError(-1, "garbage", "body")),
    WireCase("StatusCodeThatIsNoNumber", "HTTP/1.1 2O0 OK\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), statusError(-1, "HTTP/1.1 2O0 OK")),

    // Closed, cut off, oversized.
    WireCase("CloseBeforeStatusLine", "", get("/healthcheck"),
             fails("Connection Closed Gracefully."))
        .acting(Exchange::Action::Close),
    WireCase("CloseMidHeadersEndsThem", "HTTP/1.1 200 OK\r\nContent-Type: text/pl",
             get("/healthcheck"), returns(200, "")),
    WireCase("CloseMidHeadersKeepsStatusError", "HTTP/1.1 404 Not Found\r\nServer: probe\r\n",
             get("/healthcheck"), statusError(404, "HTTP/1.1 404 Not Found")),
    WireCase("HeaderLineOf20000Bytes",
             "HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\nok",
             get("/healthcheck"), fails("Max line length exceeded.")),
    WireCase("HeaderLineAtTheLimit",
             "HTTP/1.1 200 OK\r\nX-Long: " + kLongHeaderValue + "\r\nContent-Length: 2\r\n\r\nok",
             get("/healthcheck"), returns(200, "ok")),
    WireCase("HeaderLineOneByteOverTheLimit",
             "HTTP/1.1 200 OK\r\nX-Long: " + kLongHeaderValue + "a\r\nContent-Length: 2\r\n\r\nok",
             get("/healthcheck"), fails("Max line length exceeded.")),
    WireCase("StatusLineOverTheLimit", "HTTP/1.1 200 " + std::string(20000, 'O') + "\r\n\r\n",
             get("/healthcheck"), fails("Max line length exceeded.")),
    WireCase("ChunkSizeLineOverTheLimit",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(20000, 'x') +
                 "\r\nhello\r\n0\r\n\r\n",
             get("/healthcheck"), fails("Max line length exceeded.")),
    WireCase(
        "ThousandHeaderLines",
        "HTTP/1.1 200 OK\r\n" + repeated("X-Many: header\r\n", 999) + "Content-Length: 2\r\n\r\nok",
        get("/healthcheck"), returns(200, "ok")),
    WireCase("ThousandAndOneHeaderLines",
             "HTTP/1.1 200 OK\r\n" + repeated("X-Many: header\r\n", 1000) +
                 "Content-Length: 2\r\n\r\nok",
             get("/healthcheck"), fails("Too many header lines.")),

    // Content-Length headers that disagree leave the framing unknown (RFC 9110 section 8.6).
    WireCase("TwoDifferentContentLengths",
             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok!",
             get("/healthcheck"), fails("Conflicting Content-Length values.")),
    WireCase("ContentLengthListOfTwoValues", "HTTP/1.1 200 OK\r\nContent-Length: 3, 2\r\n\r\nok!",
             get("/healthcheck"), fails("Conflicting Content-Length values.")),
    WireCase("ContentLengthBesideOneThatIsNoNumber",
             "HTTP/1.1 200 OK\r\ncontent-length: 2\r\nContent-Length: two\r\n\r\nok",
             get("/healthcheck"), fails("Conflicting Content-Length values.")),
    WireCase("SameContentLengthTwice",
             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2, 2\r\n\r\nok",
             get("/healthcheck"), returns(200, "ok"))
        .keptOpen(),
    WireCase("ChunkedFramesDespiteDifferentContentLengths",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n"
             "Content-Length: 9\r\n\r\n2\r\nok\r\n0\r\n\r\n",
             get("/healthcheck"), returns(200, "ok"))
        .keptOpen(),
    WireCase("NoBodyStatusDespiteDifferentContentLengths",
             "HTTP/1.1 204 No Content\r\nContent-Length: 1\r\nContent-Length: 9\r\n\r\n",
             get("/healthcheck"), returns(204, ""))
        .keptOpen(),
    // Wine's sockets read a reset connection as closed.
    WireCase("ResetInsteadOfReply", "", get("/healthcheck"),
             fails(test::runsUnderWine() ? "Connection Closed Gracefully." : kReset))
        .acting(Exchange::Action::Reset),
    WireCase("SilentServerTimesOut", "", get("/healthcheck"), fails(kTimedOut))
        .acting(Exchange::Action::Hang)
        .readingFor(200ms),
    WireCase("StalledBodyTimesOut", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf",
             get("/healthcheck"), fails(kTimedOut))
        .keptOpen()
        .readingFor(200ms),

    // Request targets as written.
    WireCase("QueryAsWrittenFragmentDropped", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
             get("/lumora_web/loja?x=1&y=a b"), returns(200, "ok"))
        .at("/lumora_web/loja?x=1&y=a b#top"),
    WireCase("NoPathAsksForRoot", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", get("/"),
             returns(200, "ok"))
        .at(""),

    // Charset of the body.
    WireCase("Latin1Body",
             "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
             "Content-Length: 4\r\n\r\ncaf\xE9",
             get("/healthcheck"), returns(200, "caf\u00E9")),
    WireCase(
        "MetaCharsetBody",
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<meta charset=\"windows-1252\">\x80",
        get("/healthcheck"), returns(200, "<meta charset=\"windows-1252\">\u20AC")),
    WireCase("StatusErrorBodyIsDecodedToo",
             "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; "
             "charset=iso-8859-1\r\n\r\nindispon\xEDvel",
             get("/healthcheck"),
             statusError(503, "HTTP/1.1 503 Service Unavailable", "indispon\u00EDvel")),

    // 401 with credentials in the URL.
    WireCase("BasicChallengeWithPasswordReturns401",
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"probe\"\r\n"
             "Content-Length: 6\r\n\r\ndenied",
             get("/healthcheck"), returns(401, "denied"))
        .withUser("user:secret@"),
    WireCase("DigestChallengeAnyCase",
             "HTTP/1.1 401 Unauthorized\r\nwww-authenticate: digest realm=\"probe\", "
             "nonce=\"abc\"\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), returns(401, ""))
        .withUser("user:secret@"),
    WireCase("NegotiateAmongChallenges",
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer realm=\"x\", "
             "Negotiate\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), returns(401, ""))
        .withUser("user:secret@"),
    WireCase("NtlmInSecondHeader",
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nWWW-Authenticate: "
             "NTLM\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), returns(401, ""))
        .withUser("user:secret@"),
    WireCase("BasicChallengeWithoutPasswordFails",
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"probe\"\r\n"
             "Content-Length: 6\r\n\r\ndenied",
             get("/healthcheck"), statusError(401, "HTTP/1.1 401 Unauthorized", "denied"))
        .withUser("user@"),
    WireCase("BasicChallengeWithEmptyPasswordFails",
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"probe\"\r\n"
             "Content-Length: 0\r\n\r\n",
             get("/healthcheck"), statusError(401, "HTTP/1.1 401 Unauthorized"))
        .withUser("user:@"),
    WireCase("UnknownSchemeWithPasswordFails",
             "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer realm=\"probe\"\r\n"
             "Content-Length: 0\r\n\r\n",
             get("/healthcheck"), statusError(401, "HTTP/1.1 401 Unauthorized"))
        .withUser("user:secret@"),
    WireCase("NoChallengeWithPasswordFails",
             "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", get("/healthcheck"),
             statusError(401, "HTTP/1.1 401 Unauthorized"))
        .withUser("user:secret@"),
    WireCase("ProxyChallengeWithPasswordFails",
             "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
             "realm=\"p\"\r\nContent-Length: 0\r\n\r\n",
             get("/healthcheck"), statusError(407, "HTTP/1.1 407 Proxy Authentication Required"))
        .withUser("user:secret@"),
};

class DirectWireTest : public testing::TestWithParam<WireCase> {};

TEST_P(DirectWireTest, AnswersTheReplyAsScripted) {
    const WireCase& c = GetParam();
    ScriptedServer server;
    server.add(Exchange{.reply = c.reply,
                        .action = c.action,
                        .chunkSize = c.chunkSize,
                        .chunkDelay = c.chunkDelay,
                        .closeAfter = c.closeAfter});
    const std::string url = "http://" + c.userInfo + server.authority() + c.urlPath;

    Outcome outcome;
    {
        DirectClient client(shortTimeouts(c.readTimeout));
        outcome = runGet(client, url);
    }
    EXPECT_EQ(outcome, c.expected);
    ASSERT_TRUE(server.waitForRequests(1, 2s));
    // One request on one connection: no redirect, no retry with credentials.
    EXPECT_EQ(server.requests(),
              std::vector<std::string>{replaceHost(c.request, server.authority())});
    EXPECT_EQ(server.connectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Replies, DirectWireTest, testing::ValuesIn(kWireCases),
                         [](const testing::TestParamInfo<WireCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Connecting.

TEST(DirectClientTest, DefaultBoundsAreThirtySecondsAPhaseAndTwoMinutesAGet) {
    const DirectClient client;
    EXPECT_EQ(client.timeouts().connect, 30000ms);
    EXPECT_EQ(client.timeouts().read, 30000ms);
    EXPECT_EQ(client.timeouts().exchange, 120000ms);
    EXPECT_EQ(DirectClient::Timeouts{}.connect, 30000ms);
    EXPECT_EQ(DirectClient::Timeouts{}.read, 30000ms);
    EXPECT_EQ(DirectClient::Timeouts{}.exchange, 120000ms);
    EXPECT_EQ(DirectReplyReader::kMaxBodyBytes, 16u * 1024 * 1024);
}

TEST(DirectClientTest, FailsBeforeSendingWhatCannotBeSent) {
    ScriptedServer server;
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"empty host", "http:///healthcheck", "A Host is required"},
        {"unknown scheme", "ftp://127.0.0.1/healthcheck", "Unknown Protocol"},
        {"line break in the target", "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
         "Invalid character in URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectClient client(shortTimeouts());
        EXPECT_EQ(runGet(client, c.url), fails(c.message));
        EXPECT_EQ(client.responseCode(), 0);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(DirectClientTest, ConnectsToEachKindOfHost) {
    struct Case {
        const char* name;
        std::string address;  // where the server listens
        std::string urlHost;  // how the URL names it
        std::string scheme = "http";
    };
    const Case cases[] = {
        {"IPv4 literal", "127.0.0.1", "127.0.0.1"},
        {"host name", "127.0.0.1", "localhost"},
        {"other loopback address", "127.0.0.2", "127.0.0.2"},
        {"IPv6 literal in brackets", "::1", "[::1]"},
        {"scheme in capitals", "127.0.0.1", "127.0.0.1", "HTTP"},
        {"unknown scheme with a port", "127.0.0.1", "127.0.0.1", "gopher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScriptedServer> server;
        try {
            server.emplace(ServerOptions{.tls = std::nullopt, .address = c.address});
        } catch (const std::runtime_error& error) {
            // Some sandboxes have no IPv6 loopback or no 127.0.0.2.
            std::cout << "[ SKIPPED  ] " << c.name << ": " << error.what() << "\n";
            continue;
        }
        server->addReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        const std::string authority = c.urlHost + ":" + std::to_string(server->port());
        DirectClient client(shortTimeouts());
        EXPECT_EQ(runGet(client, c.scheme + "://" + authority + "/healthcheck"),
                  returns(200, "ok"));
        EXPECT_EQ(server->requests(), std::vector<std::string>{get("/healthcheck", authority)});
    }
}

TEST(DirectClientTest, ReportsSocketErrors) {
    struct Case {
        const char* name;
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {"refused port", "http://127.0.0.1:" + std::to_string(test::refusingPort()) + "/",
         test::socketFailure(test::SocketFailure::Refused)},
        // A blank makes the name invalid, so the resolver fails without asking any server.
        {"blank in the host name", "http://local host:8080/healthcheck",
         test::socketFailure(test::SocketFailure::NameNotResolved)},
        {"host name as IPv6 that has none", "http://[127.0.0.1]:8080/",
         test::socketFailure(test::SocketFailure::NoAddressOfFamily)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectClient client(shortTimeouts());
        EXPECT_EQ(runGet(client, c.url), fails(c.message));
    }
}

TEST(DirectClientTest, BoundsTheConnect) {
    const test::FullListener listener;
    if (!listener.full()) {
        GTEST_SKIP() << "this network stack answers every SYN, so no connect waits";
    }
    struct Case {
        const char* name;
        DirectClient::Timeouts timeouts;
    };
    const Case cases[] = {
        {"connect time-out", {.connect = 300ms, .read = 5000ms}},
        {"exchange deadline shorter than the connect time-out",
         {.connect = 5000ms, .read = 5000ms, .exchange = 300ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectClient client(c.timeouts);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runGet(client, "http://127.0.0.1:" + std::to_string(listener.port()) + "/"),
                  fails(kTimedOut));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, 300ms);
        EXPECT_LT(elapsed, 3s);
    }
}

TEST(DirectClientTest, ResponseCodeIsThatOfTheLastGet) {
    ScriptedServer server;
    server.addReply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    server.addReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    DirectClient client(shortTimeouts());
    EXPECT_EQ(runGet(client, server.url("/a")), statusError(404, "HTTP/1.1 404 Not Found"));
    EXPECT_EQ(client.responseCode(), 404);
    EXPECT_EQ(runGet(client, server.url("/b")), returns(200, "ok"));
    EXPECT_EQ(client.responseCode(), 200);
    EXPECT_EQ(runGet(client, "http:///c"), fails("A Host is required"));
    EXPECT_EQ(client.responseCode(), 0);
}

// ---------------------------------------------------------------------------------------------
// TLS.

struct TlsCase {
    const char* name;
    CertificateSettings certificate;
    int minVersion;
    int maxVersion;
    bool signedByUnknownCa = false;
};

void PrintTo(const TlsCase& c, std::ostream* out) {
    *out << c.name;
}

CertificateSettings expired() {
    CertificateSettings settings;
    settings.notBeforeOffset = -7200;
    settings.notAfterOffset = -3600;
    return settings;
}

CertificateSettings notYetValid() {
    CertificateSettings settings;
    settings.notBeforeOffset = 3600;
    settings.notAfterOffset = 7200;
    return settings;
}

CertificateSettings forAnotherHost() {
    CertificateSettings settings;
    settings.commonName = "other.test";
    settings.dnsNames = {"other.test"};
    settings.ipAddresses = {};
    return settings;
}

CertificateSettings withRsaKey() {
    CertificateSettings settings;
    settings.keyType = test::KeyType::Rsa2048;
    return settings;
}

const TlsCase kAcceptedServers[] = {
    {"Tls10OnlySelfSigned", {}, TLS1_VERSION, TLS1_VERSION},
    {"Tls10OnlyRsa", withRsaKey(), TLS1_VERSION, TLS1_VERSION},
    {"Tls11Only", {}, TLS1_1_VERSION, TLS1_1_VERSION},
    {"Tls12OrLater", {}, TLS1_2_VERSION, 0},
    {"Tls13Only", {}, TLS1_3_VERSION, TLS1_3_VERSION},
    {"Expired", expired(), 0, 0},
    {"NotYetValid", notYetValid(), 0, 0},
    {"ForAnotherHost", forAnotherHost(), TLS1_2_VERSION, TLS1_2_VERSION},
    {"SignedByUnknownAuthority", {}, 0, 0, true},
};

class DirectTlsTest : public testing::TestWithParam<TlsCase> {};

TEST_P(DirectTlsTest, AcceptsTheServer) {
    const TlsCase& c = GetParam();
    Certificate authority;
    CertificateSettings settings = c.certificate;
    if (c.signedByUnknownCa) {
        authority = test::makeCertificate({.commonName = "Unknown Authority", .isCa = true});
        settings.issuer = &authority;
    }
    const Certificate certificate = test::makeCertificate(settings);
    ScriptedServer server(TlsSettings{.certPem = certificate.certPem,
                                      .keyPem = certificate.keyPem,
                                      .minVersion = c.minVersion,
                                      .maxVersion = c.maxVersion});
    server.add(
        Exchange{.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", .closeAfter = false});

    DirectClient client(shortTimeouts());
    EXPECT_EQ(runGet(client, server.url("/healthcheck")), returns(200, "ok"));
    EXPECT_EQ(server.requests(), std::vector<std::string>{get("/healthcheck", server.authority())});
    EXPECT_EQ(server.failedHandshakes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, DirectTlsTest, testing::ValuesIn(kAcceptedServers),
                         [](const testing::TestParamInfo<TlsCase>& info) {
                             return std::string(info.param.name);
                         });

Certificate serverCertificate() {
    static const Certificate certificate = test::makeCertificate();
    return certificate;
}

TEST(DirectClientTest, NamesTheUrlHostInTheHandshake) {
    // Also an IP address: some servers pick their site by the name even then.
    const Certificate certificate = serverCertificate();
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        ScriptedServer server(
            TlsSettings{.certPem = certificate.certPem, .keyPem = certificate.keyPem});
        server.addReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        const std::string authority = host + ":" + std::to_string(server.port());
        DirectClient client(shortTimeouts());
        EXPECT_EQ(runGet(client, "https://" + authority + "/healthcheck"), returns(200, "ok"));
        EXPECT_EQ(server.serverNames(), std::vector<std::string>{host});
    }
}

TEST(DirectTlsFailureTest, ReadsRepliesOverTlsByTheirFraming) {
    const Certificate certificate = serverCertificate();
    struct Case {
        const char* name;
        int version;
    };
    for (const Case& c : {Case{"TLS 1.0", TLS1_VERSION}, Case{"TLS 1.3", TLS1_3_VERSION}}) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(TlsSettings{.certPem = certificate.certPem,
                                          .keyPem = certificate.keyPem,
                                          .minVersion = c.version,
                                          .maxVersion = c.version});
        server.add(Exchange{.reply = kChunked, .chunkSize = 7, .closeAfter = false});
        server.add(Exchange{.reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"});
        DirectClient client(shortTimeouts(2000ms));
        EXPECT_EQ(runGet(client, server.url("/a")), returns(200, "hello world0123456789"));
        EXPECT_EQ(runGet(client, server.url("/b")),
                  statusError(404, "HTTP/1.1 404 Not Found", "gone"));
    }
}

TEST(DirectTlsFailureTest, ReportsFailedHandshakes) {
    struct Case {
        const char* name;
        Exchange plainServer;  // a server that does not speak TLS
        std::string message;   // exact, or the prefix when it ends with a line break
        std::chrono::milliseconds readTimeout = 5000ms;
    };
    const Case cases[] = {
        {"server that answers in plain text",
         Exchange{.reply = "HTTP/1.1 400 Bad Request\r\n\r\n", .readRequest = false},
         "Error connecting with SSL.\r\n"},
        {"server that closes during the handshake",
         Exchange{.reply = {}, .action = Exchange::Action::Close, .readRequest = false},
         "Error connecting with SSL.\r\nEOF was observed that violates the protocol"},
        // Wine's sockets read a reset connection as closed.
        {"server that resets during the handshake",
         Exchange{.reply = {}, .action = Exchange::Action::Reset, .readRequest = false},
         test::runsUnderWine()
             ? "Error connecting with SSL.\r\nEOF was observed that violates the protocol"
             : kReset},
        {"server that never answers the hello",
         Exchange{.reply = {}, .action = Exchange::Action::Hang}, kTimedOut, 200ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.add(c.plainServer);
        DirectClient client(shortTimeouts(c.readTimeout));
        const Outcome outcome = runGet(client, "https://" + server.authority() + "/healthcheck");
        ASSERT_EQ(outcome.kind, Outcome::Kind::Fails) << testing::PrintToString(outcome);
        if (c.message.ends_with("\r\n")) {
            EXPECT_TRUE(outcome.message.starts_with(c.message)) << printable(outcome.message);
            EXPECT_GT(outcome.message.size(), c.message.size()) << "no reason given";
        } else {
            EXPECT_EQ(outcome.message, c.message);
        }
    }
}

// Makes TLS loading fail for as long as it lives.
class SimulatedLoadFailure {
public:
    SimulatedLoadFailure() { TlsLibrary::simulateLoadFailure(true); }
    ~SimulatedLoadFailure() { TlsLibrary::simulateLoadFailure(false); }
};

TEST(DirectTlsFailureTest, ReportsATlsLibraryThatCannotBeLoaded) {
    const Certificate certificate = serverCertificate();
    ScriptedServer tlsServer(
        TlsSettings{.certPem = certificate.certPem, .keyPem = certificate.keyPem});
    ScriptedServer plainServer;
    plainServer.addReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    {
        const SimulatedLoadFailure failure;
        DirectClient client(shortTimeouts());
        EXPECT_EQ(runGet(client, tlsServer.url("/healthcheck")),
                  fails("Could not load SSL library."));
        // Plain HTTP needs no TLS library.
        EXPECT_EQ(runGet(client, plainServer.url("/healthcheck")), returns(200, "ok"));
    }
    // The TCP connection was made before loading was tried: the server saw a client that
    // went away without a handshake.
    for (int i = 0; i < 100 && tlsServer.failedHandshakes() == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(tlsServer.failedHandshakes(), 1u);

    tlsServer.addReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    DirectClient client(shortTimeouts());
    EXPECT_EQ(runGet(client, tlsServer.url("/healthcheck")), returns(200, "ok"));
    EXPECT_TRUE(TlsLibrary::isLoaded());
}

// ---------------------------------------------------------------------------------------------
// Bounds: a body that never ends, a reply that never ends.

// A reply head followed by a body that never ends (the server repeats the piece until the
// client closes), over plain HTTP or TLS.
struct EndlessCase {
    const char* name;
    std::string head;
    std::string piece;
    bool tls = false;
};

TEST(DirectBoundsTest, StopsReadingAnEndlessBodyAndKeepsTheStatus) {
    const std::string block(65536, 'x');
    const EndlessCase cases[] = {
        {"until close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", block},
        {"huge Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\n",
         block},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "10000\r\n" + block + "\r\n"},
        {"multipart without its closing boundary",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n", block},
        {"status error", "HTTP/1.1 404 Not Found\r\n\r\n", block},
        {"over TLS", "HTTP/1.1 200 OK\r\n\r\n", block, true},
    };
    const Certificate certificate = serverCertificate();
    for (const EndlessCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScriptedServer> server;
        if (c.tls) {
            server.emplace(
                TlsSettings{.certPem = certificate.certPem, .keyPem = certificate.keyPem});
        } else {
            server.emplace();
        }
        server->add(Exchange{.reply = c.head, .endlessBody = c.piece});
        DirectClient client(shortTimeouts());
        const Outcome outcome = runGet(client, server->url("/healthcheck"));
        const bool statusError = c.head.starts_with("HTTP/1.1 404");
        EXPECT_EQ(outcome.kind, statusError ? Outcome::Kind::StatusError : Outcome::Kind::Returns)
            << outcome.message;
        EXPECT_EQ(outcome.code, statusError ? 404 : 200);
        // The body is kept up to the limit, framing excluded.
        EXPECT_EQ(outcome.body.size(), DirectReplyReader::kMaxBodyBytes);
        // The client closed the connection instead of taking the rest.
        EXPECT_TRUE(server->waitForEndlessBodiesRefused(1, 5s));
    }
}

TEST(DirectBoundsTest, AReplyThatNeverEndsFailsAtTheExchangeDeadline) {
    struct Case {
        const char* name;
        std::string head;
        std::string trickle;
        std::chrono::milliseconds deadline;
    };
    // The scripted server trickles the reply head too: 19 bytes at 20 ms take 380 ms.
    const Case cases[] = {
        {"header line trickled", "HTTP/1.1 200 OK\r\nX-Slow: ", "a", 300ms},
        {"body trickled", "HTTP/1.1 200 OK\r\n\r\n", "x", 800ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        // One byte every 20 ms: never silent for as long as the read time-out.
        server.add(Exchange{
            .reply = c.head, .chunkSize = 1, .chunkDelay = 20ms, .endlessBody = c.trickle});
        DirectClient client({.connect = 5000ms, .read = 5000ms, .exchange = c.deadline});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runGet(client, server.url("/healthcheck")), fails(kTimedOut));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, c.deadline);
        EXPECT_LT(elapsed, 3s);
        EXPECT_EQ(client.responseCode(), 0);
    }
}

}  // namespace
}  // namespace quelvar
