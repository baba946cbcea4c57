// frp runs the configuration file through Go's text/template before parsing it;
// the stand-in expands the actions the app could meet: {{ .Envs.NAME }} and comments.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace standin::frpc {

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment();

// The error text is Go's ("template: frp:LINE: ...").
[[nodiscard]] std::expected<std::string, std::string> expandTemplate(std::string_view text, const Environment& env);

}  // namespace standin::frpc
