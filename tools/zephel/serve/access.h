// Who may use `zephel serve`: any web page the user has open can reach the
// server, so every request must name the server by one of its own names
// (Host: no DNS rebinding), a state change must come from the server's own
// page (Origin: no cross-site form posts), and beyond loopback, or when
// asked, a request must carry the server's secret token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephel::cli {

struct AccessPolicy {
    std::vector<std::string> hosts;  // the Host values that name this server, lower case, "name:port"
    std::string token;               // required when not empty
    std::string cookie_name;         // the cookie that carries the token
};

// What of a request decides whether it may act; absent headers are nullopt.
struct AccessRequest {
    std::string_view method;
    std::optional<std::string_view> host, origin, cookie, authorization;
    std::optional<std::string_view> query_token;  // the `token` query parameter
};

struct AccessVerdict {
    int status = 0;           // 0: allowed; else 401 or 403
    std::string message;      // why not
    bool set_cookie = false;  // the token came in the query: give the page its cookie
};

AccessVerdict check_access(const AccessPolicy& policy, const AccessRequest& request);

// The policy for a server bound to `bind` on `port`: the names a browser may
// reach it by (`machine_names`: the host name and addresses of the machine,
// used for a wildcard bind), and the token, if any.
AccessPolicy access_policy(const std::string& bind, int port, const std::vector<std::string>& machine_names,
                           const std::string& token);

// The Set-Cookie value that hands the page the token.
std::string token_cookie(const AccessPolicy& policy);

// A fresh token: 128 bits from the kernel's random source, as 32 hex digits.
std::string random_token();

// Equal, in a time that does not depend on where they first differ.
bool same_secret(std::string_view given, std::string_view secret);

// This machine's host name and addresses, for a server bound to every
// address; and of them, the one a browser elsewhere can open for `bind`.
std::vector<std::string> machine_names();
std::string url_host(const std::string& bind, const std::vector<std::string>& machine_names);

bool is_loopback_address(const std::string& address);
bool is_wildcard_address(const std::string& address);

// "name:port", or "[v6]:port" for an IPv6 address, lower case.
std::string host_with_port(const std::string& name, int port);

}  // namespace zephel::cli
