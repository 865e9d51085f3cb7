// The live view's request checks: the Host, the Origin and the secret in the path.
#include "sim/view/guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tables of accepted and refused inputs pin down the checks on a request's Host, its Origin and
// the secret in its path, along with the form of a new secret. The checks are plain functions of
// their arguments, so no server or socket is needed. Many refused rows are near misses of an
// accepted one, such as port 80800 against 8080, which a prefix comparison would let through.
TEST(ViewGuard, HostMustNameTheLoopbackAddressAndPort) {
  const struct {
    const char *host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:8080", true},     {"localhost:8080", true},
      {"LocalHost:8080", true},     {"[::1]:8080", true},
      {"127.0.0.1", false},         {"127.0.0.1:8081", false},
      {"evil.example:8080", false}, {"localhost.evil:8080", false},
      {"127.0.0.1:80800", false},   {"", false},
      {"x127.0.0.1:8080", false},   {":8080", false},
  };
  for (const auto &c : cases) EXPECT_EQ(sim::view::HostAllowed(c.host, 8080), c.ok) << c.host;
  EXPECT_FALSE(sim::view::HostAllowed(nullptr, 8080));
}

TEST(ViewGuard, OriginMustBeThePagesOwn) {
  const struct {
    const char *origin, *host;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://localhost:8080", "localhost:8080", true},
      {"http://localhost:8080", "127.0.0.1:8080", false},  // another origin, same machine
      {"http://evil.example", "127.0.0.1:8080", false},
      {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080", "evil.example:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"", "127.0.0.1:8080", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sim::view::OriginAllowed(c.origin, c.host, 8080), c.ok) << c.origin << " " << c.host;
  // A null Origin is refused even when the Host is good, so a caller that accepts requests without
  // one must decide that before calling.
  EXPECT_FALSE(sim::view::OriginAllowed(nullptr, "127.0.0.1:8080", 8080));
}

TEST(ViewGuard, TheSecretIsTheFirstPathSegment) {
  // The secret is 32 characters long, so substr(0, 31) in the table is one short and the "x/" row
  // one too long; both must fail.
  const std::string secret = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string path;
    bool ok;
    const char *rest;
  } cases[] = {
      {"/" + secret + "/", true, ""},
      {"/" + secret, true, ""},
      {"/" + secret + "/app.js", true, "app.js"},
      {"/" + secret + "x/", false, ""},
      {"/" + secret.substr(0, 31) + "/", false, ""},
      {"/", false, ""},
      {"/app.js", false, ""},
      {"//" + secret + "/", false, ""},
      {secret + "/", false, ""},
  };
  for (const auto &c : cases) {
    // A value no row expects, so a match that forgets to write rest is caught.
    std::string rest = "unset";
    EXPECT_EQ(sim::view::StripSecret(c.path.c_str(), secret, &rest), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(rest, c.rest) << c.path;
    }
  }
  std::string rest;
  EXPECT_FALSE(sim::view::StripSecret("/", "", &rest));
}

TEST(ViewGuard, SecretsAre128RandomBits) {
  std::string a = sim::view::NewSecret(), b = sim::view::NewSecret();
  // 32 hex digits of 4 bits each make the 128 bits.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
