// What the stand-in frpc and the stand-in tunnel service say to each other.
//
// Both ends exchange one JSON object per line over the (TLS) connection:
//   client: {"type":"login", "user", "privilege_key", "timestamp", "run_id", "metas"}
//   server: {"type":"login_resp", "run_id", "error"}
//   client: {"type":"new_proxy", "proxy_name", "proxy_type", "subdomain", "headers", "local_ip", "local_port"}
//   server: {"type":"new_proxy_resp", "proxy_name", "remote_addr", "error"}
//   server: {"type":"local_error", "proxy_name", "error"}  (a visitor found the local service down)
// The connection staying open is what keeps the client's routes alive.
#pragma once

#include <string>

namespace standin::wire {

// frp proves the token without sending it: md5 of the token followed by the
// timestamp, in lower-case hexadecimal.
std::string privilegeKey(const std::string& token, long long timestamp);

}  // namespace standin::wire
