#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/Url.h"

using quelvar::splitUrl;
using quelvar::UrlParts;

namespace {

// Returns the parts of a URL, those after the document being optional.
UrlParts parts(std::string scheme, std::string user, std::string password, std::string host,
               std::string port, std::string path, std::string document = {},
               std::string query = {}, std::string fragment = {}, bool hasQuery = false,
               bool hasFragment = false) {
    return {std::move(scheme),   std::move(user), std::move(password), std::move(host),
            std::move(port),     std::move(path), std::move(document), std::move(query),
            std::move(fragment), hasQuery,        hasFragment};
}

TEST(SplitUrlTest, SplitsEachPart) {
    struct Case {
        const char* name;
        std::string text;
        UrlParts expected;
    };
    const Case cases[] = {
        {"every part", "https://user:secret@probe.test:8443/a/b/c.html?x=1&y=2#top",
         parts("https", "user", "secret", "probe.test", "8443", "/a/b/", "c.html", "x=1&y=2", "top",
               true, true)},
        {"no path is /", "http://probe.test", parts("http", "", "", "probe.test", "", "/", "")},
        {"path ending in /", "http://probe.test/api-docs/",
         parts("http", "", "", "probe.test", "", "/api-docs/", "")},
        {"no scheme reads as http", "probe.test:8080/healthcheck",
         parts("http", "", "", "probe.test", "8080", "/", "healthcheck")},
        {"scheme kept as written", "HTTPS://probe.test/",
         parts("HTTPS", "", "", "probe.test", "", "/")},
        {"IPv6 host keeps its brackets", "http://[::1]:8080/x",
         parts("http", "", "", "[::1]", "8080", "/", "x")},
        {"IPv6 host without port", "https://[fe80::1]/",
         parts("https", "", "", "[fe80::1]", "", "/")},
        {"unclosed bracket is all host", "http://[::1/x",
         parts("http", "", "", "[::1", "", "/", "x")},
        {"user without password", "http://user@probe.test/",
         parts("http", "user", "", "probe.test", "", "/")},
        {"last @ ends the user part", "http://a@b:c@probe.test/",
         parts("http", "a@b", "c", "probe.test", "", "/")},
        {"backslashes before the query count as /", "http://probe.test\\api\\docs?a\\b#c\\d",
         parts("http", "", "", "probe.test", "", "/api/", "docs", "a\\b", "c\\d", true, true)},
        {"empty query and fragment are marked", "http://probe.test/x?#",
         parts("http", "", "", "probe.test", "", "/", "x", "", "", true, true)},
        {"? inside the fragment", "http://probe.test/x#a?b",
         parts("http", "", "", "probe.test", "", "/", "x", "", "a?b", false, true)},
        {"empty host", "http:///healthcheck", parts("http", "", "", "", "", "/", "healthcheck")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlParts got = splitUrl(c.text);
        EXPECT_EQ(got.scheme, c.expected.scheme);
        EXPECT_EQ(got.user, c.expected.user);
        EXPECT_EQ(got.password, c.expected.password);
        EXPECT_EQ(got.host, c.expected.host);
        EXPECT_EQ(got.port, c.expected.port);
        EXPECT_EQ(got.path, c.expected.path);
        EXPECT_EQ(got.document, c.expected.document);
        EXPECT_EQ(got.query, c.expected.query);
        EXPECT_EQ(got.fragment, c.expected.fragment);
        EXPECT_EQ(got.hasQuery, c.expected.hasQuery);
        EXPECT_EQ(got.hasFragment, c.expected.hasFragment);
    }
}

TEST(DefaultPortTest, KnowsHttpAndHttpsOnly) {
    EXPECT_EQ(quelvar::defaultPort("http"), "80");
    EXPECT_EQ(quelvar::defaultPort("HTTPS"), "443");
    EXPECT_EQ(quelvar::defaultPort("ftp"), "");
    EXPECT_EQ(quelvar::defaultPort(""), "");
}

// A Location resolved against the request URL, by RFC 3986 section 5.4's examples and the
// forms servers send.
TEST(ResolveReferenceTest, FollowsRfc3986) {
    struct Case {
        const char* reference;
        const char* expected;
    };
    const std::string base = "http://a/b/c/d;p?q";
    const Case cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
        {"https://other:8443/x?y", "https://other:8443/x?y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(quelvar::resolveReference(base, c.reference), c.expected);
    }
    EXPECT_EQ(quelvar::resolveReference("http://127.0.0.1:8080", "api-docs/"),
              "http://127.0.0.1:8080/api-docs/");
}

}  // namespace
