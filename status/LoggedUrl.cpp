#include "status/LoggedUrl.h"

#include <curl/curl.h>

#include <memory>

namespace quelvar::status {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Writes control characters, blanks, '%' and bytes above ASCII as %XX, so that the text is one
// token of one line; cut at 2,048 bytes.
std::string escapedForLog(std::string_view text) {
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

}  // namespace

std::string loggedUrl(std::string_view url) {
    const std::string invalid = "(invalid URL) length=" + std::to_string(url.size());
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // The parser reads a C string: a NUL would hide the rest of the text from it.
    if (!parsed || url.find('\0') != std::string_view::npos) {
        return invalid;
    }
    const std::string text(url);
    // Any scheme, so that "ftp://user:secret@host/" loses its password too; no guessed scheme,
    // so that text without one is invalid rather than read as a host.
    if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK) {
        return invalid;
    }
    char* joined = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK || joined == nullptr) {
        return invalid;
    }
    const std::unique_ptr<char, TextDeleter> owned(joined);
    return escapedForLog(joined);
}

}  // namespace quelvar::status
