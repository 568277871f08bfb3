// What the log shows of a requested URL: never its user information, however it is spelled.
#include <gtest/gtest.h>

#include <string>

#include "status/LoggedUrl.h"

namespace status = quelvar::status;

TEST(LoggedUrlTest, ShowsWhatTheUrlParserReadsWithoutUserInformation) {
    struct Case {
        const char* name;
        std::string url;
        std::string logged;
    };
    const Case cases[] = {
        {"plain", "http://host/a?b=c@d", "http://host/a?b=c@d"},
        {"user and password", "http://user:secret@host/", "http://host/"},
        {"user only", "http://only-user@host:8080/x", "http://host:8080/x"},
        {"one slash", "http:/user:secret@host/", "http://host/"},
        {"three slashes", "http:///user:secret@host/", "http://host/"},
        // Refused by the parser: nothing of them is shown.
        {"no slash", "http:user:secret@host/", "(invalid URL) length=22"},
        {"backslashes", "http:\\\\user:secret@host/", "(invalid URL) length=24"},
        {"another scheme", "ftp://user:secret@host/", "ftp://host/"},
        {"login options", "imap://user;AUTH=x:secret@host/", "imap://host/"},
        {"blank and control characters", "http://host/a b\x01", "(invalid URL) length=16"},
        {"no scheme", "user:secret@host/", "(invalid URL) length=17"},
        {"empty", "", "(invalid URL) length=0"},
        {"NUL", std::string("http://u:secret@h/\0x", 20), "(invalid URL) length=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status::loggedUrl(c.url), c.logged);
    }
}
