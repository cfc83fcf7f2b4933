/*
 * Decides whether a request to the serve command may act, and builds the policy it is judged by.
 * check_access first requires the Host header to be one of the policy's names, then, when the
 * policy holds a token, looks for it in the cookie, the Authorization header and the query, then
 * refuses a state-changing request whose Origin is not one of those names. access_policy builds
 * the name list from the bind address, port and machine names; machine_names and url_host find
 * this machine's addresses, and random_token and token_cookie make the secret and hand it out.
 */
#include "access.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "tools/zephel/output/cut_short.h"

namespace zephel::cli {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Going through unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only spaces and tabs are stripped; the result still points into the caller's text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool names_server(const AccessPolicy& policy, std::string_view host) {
    // The match is on the whole lower-cased string, so "LocalHost:8080 " matches "localhost:8080",
    // but a name without its port matches only where access_policy listed one, at port 80.
    const std::string h = lower(trimmed(host));
    return std::find(policy.hosts.begin(), policy.hosts.end(), h) != policy.hosts.end();
}

// A request that may change something: all but the reading methods.
bool changes_state(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

// The value of cookie `name` in a Cookie header ("a=1; b=2").
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
    // Each pass takes the text up to the next ';' as a pair and removes it with the ';'; a pair
    // without '=' is skipped and the first pair whose trimmed name matches wins. For "a=1; b=2"
    // and name "b", the second pass returns "2".
    while (!header.empty()) {
        const size_t end = std::min(header.find(';'), header.size());
        const std::string_view pair = trimmed(header.substr(0, end));
        header.remove_prefix(std::min(end + 1, header.size()));
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name) return trimmed(pair.substr(eq + 1));
    }
    return std::nullopt;
}

// The credential of "Authorization: token X" or "Authorization: Bearer X".
std::optional<std::string_view> authorization_token(std::string_view header) {
    header = trimmed(header);
    const size_t space = header.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // The scheme ends at the first space and is compared without case, so "BEARER  abc" yields
    // "abc" after trimming.
    const std::string scheme = lower(header.substr(0, space));
    if (scheme != "token" && scheme != "bearer") return std::nullopt;
    return trimmed(header.substr(space + 1));
}

}  // namespace

bool same_secret(std::string_view given, std::string_view secret) {
    // Every byte of the secret is looked at whatever was given.
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
    return diff == 0;
}

AccessVerdict check_access(const AccessPolicy& policy, const AccessRequest& request) {
    // The Host checks come before the token, so even a server without a token refuses requests
    // that do not name it.
    if (!request.host) return {403, "the request names no Host; this server answers only to its own names"};
    if (!names_server(policy, *request.host))
        return {403, "the Host \"" + cut_short(*request.host) + "\" is not a name of this server; it answers to " +
                         policy.hosts.front()};
    AccessVerdict verdict;
    if (!policy.token.empty()) {
        // Candidates come from all three places, and any one that matches admits the request.
        std::vector<std::string_view> given;
        if (request.cookie)
            if (const auto c = cookie_value(*request.cookie, policy.cookie_name)) given.push_back(*c);
        if (request.authorization)
            if (const auto a = authorization_token(*request.authorization)) given.push_back(*a);
        if (request.query_token) given.push_back(*request.query_token);
        if (given.empty())
            return {401,
                    "this server needs its token: open the URL it printed (it ends in ?token=...), or send "
                    "the token as an Authorization: token ... header"};
        const bool query_right = request.query_token && same_secret(*request.query_token, policy.token);
        const bool right = query_right || std::any_of(given.begin(), given.end(),
                                                      [&](std::string_view t) { return same_secret(t, policy.token); });
        if (!right) return {403, "the token is wrong: open the URL the server printed"};
        // The cookie is handed out only when the query carried the right token; a request admitted
        // by cookie or header gets none.
        verdict.set_cookie = query_right;
    }
    if (changes_state(request.method) && request.origin &&
        !names_server(policy, lower(*request.origin).starts_with("http://") ? request.origin->substr(7) : "")) {
        return {403, "a change from the page at \"" + cut_short(*request.origin) +
                         "\" is refused; only this server's own page may change its state"};
    }
    return verdict;
}

std::vector<std::string> machine_names() {
    std::vector<std::string> names;
    char host[256] = "";
    // Passing one byte less than the buffer leaves the final zero in place, so the name is
    // terminated even when it is cut.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) names.push_back(lower(host));
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return names;
    // The outer loop runs over families, so all IPv4 addresses are listed before any IPv6 one.
    for (int family : {AF_INET, AF_INET6})
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
            char text[INET6_ADDRSTRLEN] = "";
            const void* bytes =
                family == AF_INET
                    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                    : &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
            // A link-local IPv6 address is usable only with an interface zone, so it is left out.
            if (family == AF_INET6 && IN6_IS_ADDR_LINKLOCAL(static_cast<const in6_addr*>(bytes)))
                continue;  // needs a zone
            if (::inet_ntop(family, bytes, text, sizeof text)) names.push_back(text);
        }
    ::freeifaddrs(list);
    return names;
}

std::string url_host(const std::string& bind, const std::vector<std::string>& names) {
    // A specific bind address is returned as given.
    if (!is_wildcard_address(bind)) return bind;
    // An address that is not loopback, IPv4 first (0.0.0.0 takes only those);
    // else the host name.
    const bool v6_too = bind == "::";
    for (bool want_v6 : {false, true})
        for (const std::string& n : names) {
            const bool v6 = n.find(':') != std::string::npos;
            // An in6_addr is large enough for either family's parsed form.
            in6_addr parsed;
            const bool address = ::inet_pton(v6 ? AF_INET6 : AF_INET, n.c_str(), &parsed) == 1;
            if (address && v6 == want_v6 && (!v6 || v6_too) && !is_loopback_address(n)) return n;
        }
    return names.empty() ? "127.0.0.1" : names.front();
}

bool is_loopback_address(const std::string& address) {
    // A text test only: any name starting with "127." counts, and no name is resolved.
    return address == "localhost" || address == "::1" || address.starts_with("127.");
}

bool is_wildcard_address(const std::string& address) {
    return address.empty() || address == "0.0.0.0" || address == "::";
}

std::string host_with_port(const std::string& name, int port) {
    const bool v6 = name.find(':') != std::string::npos;
    // "::1" on port 8080 becomes "[::1]:8080"; the whole result is lower-cased to match
    // names_server's lowering.
    return lower((v6 ? "[" + name + "]" : name) + ":" + std::to_string(port));
}

AccessPolicy access_policy(const std::string& bind, int port, const std::vector<std::string>& machine_names,
                           const std::string& token) {
    std::vector<std::string> names;
    if (is_wildcard_address(bind))
        names = machine_names;
    else
        names.push_back(bind);
    // A wildcard bind also listens on loopback, so the loopback names are added for it as well as
    // for a loopback bind.
    if (is_loopback_address(bind) || is_wildcard_address(bind))
        for (const char* n : {"127.0.0.1", "localhost", "::1"}) names.push_back(n);
    AccessPolicy policy;
    for (const std::string& n : names) {
        const std::string host = host_with_port(n, port);
        if (std::find(policy.hosts.begin(), policy.hosts.end(), host) != policy.hosts.end()) continue;
        policy.hosts.push_back(host);
        // For "[::1]:80" rfind(':') cuts only the port, giving "[::1]".
        if (port == 80) policy.hosts.push_back(host.substr(0, host.rfind(':')));  // goes without saying
    }
    policy.token = token;
    // Cookies do not tell ports apart: one name per port, so that two
    // servers on one machine keep their own.
    policy.cookie_name = "zephel_token_" + std::to_string(port);
    return policy;
}

std::string token_cookie(const AccessPolicy& policy) {
    // HttpOnly keeps the cookie from page scripts, and SameSite=Strict keeps browsers from sending
    // it on requests started by other sites.
    return policy.cookie_name + "=" + policy.token + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string random_token() {
    unsigned char bytes[16];
    size_t got = 0;
    // Loops until all 16 bytes arrive, retrying on EINTR and on short reads; any other error
    // throws.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("no random numbers for the token (getrandom failed)");
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two lower-case hex digits, high half first: 0xA7 gives "a7".
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

}  // namespace zephel::cli
