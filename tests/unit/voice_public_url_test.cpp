// The voice public URL rules, one row per rule and its near misses.
#include <gtest/gtest.h>

#include "services/voice_public_url.h"

namespace lorvane {
namespace {

struct UrlCase {
    const char* name;
    std::optional<std::string> fileText;
    std::optional<std::string> expected;
};

class VoicePublicUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(VoicePublicUrl, Validates) {
    EXPECT_EQ(validVoicePublicURL(GetParam().fileText), GetParam().expected);
}

const std::string kGood = "https://phone.tail1234.ts.net";

INSTANTIATE_TEST_SUITE_P(
    Rules, VoicePublicUrl,
    ::testing::Values(
        UrlCase{"plain", kGood, kGood},
        UrlCase{"trailing_newline_trimmed", kGood + "\n", kGood},
        UrlCase{"crlf_and_spaces_trimmed", "  \t" + kGood + " \r\n", kGood},
        UrlCase{"unicode_spaces_trimmed", "\u00A0" + kGood + "\u2028", kGood},
        UrlCase{"root_path", kGood + "/", kGood + "/"},
        UrlCase{"port_allowed", "https://phone.tail1234.ts.net:8443/", "https://phone.tail1234.ts.net:8443/"},
        UrlCase{"voice_path", kGood + "/voice", std::nullopt},
        UrlCase{"double_slash_path", kGood + "//", std::nullopt},
        UrlCase{"http_scheme", "http://phone.tail1234.ts.net", std::nullopt},
        UrlCase{"upper_scheme", "HTTPS://phone.tail1234.ts.net", std::nullopt},
        UrlCase{"upper_suffix", "https://phone.tail1234.TS.NET", std::nullopt},
        UrlCase{"other_host", "https://phone.example.net", std::nullopt},
        UrlCase{"suffix_not_at_end", "https://phone.ts.net.evil.com", std::nullopt},
        UrlCase{"suffix_without_dot", "https://phonets.net", std::nullopt},
        UrlCase{"user", "https://anna@phone.tail1234.ts.net", std::nullopt},
        UrlCase{"user_and_password", "https://anna:secret@phone.tail1234.ts.net", std::nullopt},
        UrlCase{"password_only", "https://:secret@phone.tail1234.ts.net", std::nullopt},
        UrlCase{"query", kGood + "/?a=1", std::nullopt},
        UrlCase{"empty_query", kGood + "?", std::nullopt},
        UrlCase{"fragment", kGood + "#x", std::nullopt},
        UrlCase{"inner_space", "https://phone tail.ts.net", std::nullopt},
        UrlCase{"two_lines", kGood + "\n" + kGood, std::nullopt},
        UrlCase{"empty", std::string(""), std::nullopt},
        UrlCase{"whitespace_only", std::string(" \n"), std::nullopt},
        UrlCase{"no_scheme", "phone.tail1234.ts.net", std::nullopt},
        UrlCase{"unreadable_or_missing", std::nullopt, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lorvane
