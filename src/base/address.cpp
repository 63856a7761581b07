/*
 * Checks a service address by hand, without a URL library. Bytes that are spaces, control
 * characters, backslashes or non-ASCII are refused first. The text is then split into scheme,
 * authority, host and port. The secure scheme is accepted for any host, and the plain scheme only
 * for localhost, [::1] or a dotted 127.x.x.x address. The scheme is lowered before it is compared,
 * so the schemes passed in must be lowercase to match.
 */
#include "base/address.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/ascii.h"

namespace murmelo {
namespace {

// An empty run counts as not digits, so an empty dotted part or port fails.
bool all_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    // The three-digit cap comes before stoi, so stoi never overflows; "256" fails the range check.
    if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view host) {
  const std::string h = ascii_lower(host);
  return h == "localhost" || h == "[::1]" || is_loopback_ipv4(h);
}

}  // namespace

std::optional<std::string> address_problem(std::string_view url, std::string_view secure_scheme,
                                           std::string_view plain_scheme) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '\\' || c >= 0x80) {
      return "it contains spaces, control or non-ASCII characters";
    }
  }
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return "it has no scheme";
  const std::string scheme = ascii_lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first '/', '?' or '#': for "localhost:8080/api" it is
  // "localhost:8080".
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return "it has no host";
  // Any '@' is refused, so user information never ends up in the host.
  if (authority.find('@') != std::string_view::npos) return "it carries a user name";

  std::string_view host = authority;
  std::string_view port;
  // For a bracketed IPv6 host, the colons inside the brackets are not port separators, and the
  // host keeps its brackets, which is why the loopback check compares against "[::1]".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "its host is malformed";
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "its host is malformed";
      port = after.substr(1);
      if (port.empty()) return "its port is malformed";
    }
  } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    if (port.empty()) return "its port is malformed";
  }
  if (host.empty()) return "it has no host";
  // The five-digit cap keeps stoi in range; "99999" passes the cap but fails the 65535 limit, and
  // "0" is refused.
  if (!port.empty() && (!all_digits(port) || port.size() > 5 || std::stoi(std::string(port)) == 0 ||
                        std::stoi(std::string(port)) > 65535)) {
    return "its port is malformed";
  }
  if (scheme == secure_scheme) return std::nullopt;
  if (scheme == plain_scheme) {
    if (is_loopback_host(host)) return std::nullopt;
    return std::string(plain_scheme) + " is only accepted on a loopback host";
  }
  return "its scheme is neither " + std::string(secure_scheme) + " nor " +
         std::string(plain_scheme);
}

}  // namespace murmelo
