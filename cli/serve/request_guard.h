// Which requests the server answers: the session token on every request,
// a Host header naming this server (against DNS rebinding) and, on a
// change, an Origin of the page itself (against cross-site requests).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

struct Refusal {
  int status;
  std::string message;
};

class RequestGuard {
 public:
  // `names` are the host names the server answers to besides the loopback
  // ones (the --listen address).
  RequestGuard(std::string token, int port, std::vector<std::string> names);

  // Token as presented in a header, a cookie or the query; empty if none.
  std::optional<Refusal> Check(std::string_view method, std::string_view host, std::string_view origin,
                               std::string_view fetchSite, std::string_view token) const;

  const std::string& token() const { return token_; }
  int port() const { return port_; }
  // The cookie that carries the token for the page's own requests.
  std::string CookieName() const;

 private:
  bool KnownHost(std::string_view hostAndPort) const;
  std::string token_;
  int port_;
  std::vector<std::string> names_;
};

// A fresh random session token (32 hexadecimal digits).
std::string NewSessionToken();

// Equal in time independent of where they differ.
bool SameSecret(std::string_view a, std::string_view b);

// The token in a Cookie header, if the named cookie is there.
std::string CookieValue(std::string_view header, std::string_view name);

// Checks a file name from the browser and gives the story title it names
// (the name without its extension); nullopt with `why` for a name that
// holds a path or control characters.
std::optional<std::string> TitleFromFileName(std::string_view name, std::string* why);

// The extension of a browser file name when it is plain letters and digits
// (so a temporary file keeps it), else empty.
std::string SafeExtension(std::string_view name);

}  // namespace serve
