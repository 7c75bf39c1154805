// Which requests the server answers, and which browser file names it takes.
#include "cli/serve/request_guard.h"

#include <gtest/gtest.h>

namespace serve {
namespace {

struct GuardCase {
  const char* method;
  const char* host;
  const char* origin;
  const char* site;
  const char* token;
  int status;  // 0: answered
};

TEST(RequestGuard, TakesOnlyItsOwnHostOriginAndToken) {
  const RequestGuard guard("secret", 8208, {});
  // The rows refused with 403 carry the right token, so the host, origin or site alone must cause
  // the refusal. "secreT" and "secret2" show that the token is compared with case and at full
  // length, while LOCALHOST shows that the host ignores case. The last row repeats a foreign
  // origin that refuses a POST and expects a GET to pass.
  const GuardCase cases[] = {
      {"GET", "127.0.0.1:8208", "", "", "secret", 0},
      {"GET", "localhost:8208", "", "", "secret", 0},
      {"GET", "LOCALHOST:8208", "", "", "secret", 0},
      {"GET", "[::1]:8208", "", "", "secret", 0},
      {"POST", "127.0.0.1:8208", "http://127.0.0.1:8208", "same-origin", "secret", 0},
      {"POST", "127.0.0.1:8208", "", "", "secret", 0},  // a script
      {"GET", "127.0.0.1:8208", "", "", "", 401},
      {"GET", "127.0.0.1:8208", "", "", "secreT", 401},
      {"GET", "127.0.0.1:8208", "", "", "secret2", 401},
      {"GET", "evil.example:8208", "", "", "secret", 403},  // DNS rebinding
      {"GET", "127.0.0.1:8209", "", "", "secret", 403},
      {"GET", "127.0.0.1", "", "", "secret", 403},
      {"GET", "", "", "", "secret", 403},
      {"GET", "127.0.0.1.evil.example:8208", "", "", "secret", 403},
      {"POST", "127.0.0.1:8208", "http://evil.example", "", "secret", 403},
      {"POST", "127.0.0.1:8208", "http://127.0.0.1:9999", "", "secret", 403},
      {"POST", "127.0.0.1:8208", "https://127.0.0.1:8208", "", "secret", 403},
      {"POST", "127.0.0.1:8208", "null", "", "secret", 403},
      {"DELETE", "127.0.0.1:8208", "", "cross-site", "secret", 403},
      {"GET", "127.0.0.1:8208", "http://evil.example", "cross-site", "secret", 0},  // reads need the token only
  };
  for (const auto& c : cases) {
    const auto r = guard.Check(c.method, c.host, c.origin, c.site, c.token);
    // Check returns an empty optional for a request that may be answered, which is mapped to 0 to
    // fit the table.
    EXPECT_EQ(r ? r->status : 0, c.status) << c.method << " Host " << c.host << " Origin " << c.origin;
  }
}

TEST(RequestGuard, ListenAddressIsAnsweredToo) {
  // On port 80 a Host without a port is accepted, as clients leave out the HTTP default; the same
  // form is refused above on 8208. The IPv6 address is listed bare but arrives in brackets.
  const RequestGuard guard("t", 80, {"192.168.1.5", "fe80::1"});
  EXPECT_FALSE(guard.Check("GET", "192.168.1.5", "", "", "t"));
  EXPECT_FALSE(guard.Check("GET", "[fe80::1]:80", "", "", "t"));
  // True means refused here, since the optional then holds the refusal.
  EXPECT_TRUE(guard.Check("GET", "192.168.1.6", "", "", "t"));
}

TEST(RequestGuard, CookieValueFindsTheNamedCookieOnly) {
  EXPECT_EQ(CookieValue("a=1; taledeck_token_80=xyz; b=2", "taledeck_token_80"), "xyz");
  // Browsers do not separate cookies by port, so servers on 80 and 8080 can see each other's. The
  // wanted name is a prefix of the one sent, and a prefix match would return the wrong token.
  EXPECT_EQ(CookieValue("taledeck_token_8080=xyz", "taledeck_token_80"), "");
  EXPECT_EQ(CookieValue("", "taledeck_token_80"), "");
}

TEST(RequestGuard, SessionTokensAreLongAndFresh) {
  const auto a = NewSessionToken(), b = NewSessionToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(BrowserFileName, TitleIsTheNameWithoutExtensionAndNeverAPath) {
  // "a.b.wav" loses just its last extension, and the leading dot of ".hidden" does not start one.
  // Names with a slash, a backslash or a control character are refused outright, not trimmed to a
  // usable part.
  struct Case {
    const char* name;
    const char* title;  // nullptr: refused
  } const cases[] = {
      {"bear.mp3", "bear"},       {"Der Bär.ogg", "Der Bär"}, {"no-extension", "no-extension"},
      {".hidden", ".hidden"},     {"a.b.wav", "a.b"},          {"../etc/passwd", nullptr},
      {"/tmp/x.wav", nullptr},    {"dir\\x.wav", nullptr},     {"..", nullptr},
      {"", nullptr},              {"tab\there.wav", nullptr},  {"x\n.wav", nullptr},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto t = TitleFromFileName(c.name, &why);
    if (c.title) {
      // ASSERT, not EXPECT, so that the test stops before an empty optional is dereferenced.
      ASSERT_TRUE(t) << c.name << ": " << why;
      EXPECT_EQ(*t, c.title);
    } else {
      EXPECT_FALSE(t) << c.name;
      EXPECT_FALSE(why.empty());
    }
  }
  // The extension comes back in lower case without its dot. A space or slash in it gives an empty
  // result, not a shortened one: "bear.tar/../x" has "/x" after its last dot.
  EXPECT_EQ(SafeExtension("bear.MP3"), "mp3");
  EXPECT_EQ(SafeExtension("bear.m p3"), "");
  EXPECT_EQ(SafeExtension("bear.tar/../x"), "");
  EXPECT_EQ(SafeExtension("bear"), "");
}

}  // namespace
}  // namespace serve
