// Everything that names the maker or its services; fixed per build.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace company {

// The six build settings.
struct Branding {
  std::string_view CompanyName;
  std::string_view CompanyDomain;
  std::string_view CompanyWebsite;  // empty: CompanyDomain
  std::string_view TunnelDomain;
  std::string_view APIPort;
  std::string_view PanelPort;
};

// This build's values.
const Branding& built();

inline std::string_view CompanyName() { return built().CompanyName; }
inline std::string_view CompanyDomain() { return built().CompanyDomain; }
inline std::string_view TunnelDomain() { return built().TunnelDomain; }

// The program's reverse-domain id on the desktop, made from the company
// domain: the name of its desktop entry and AppStream file, and the window
// class its app window asks for.
std::string_view AppID();

// Trimmed, lower-cased, trailing dots removed.
std::string bareDomain(std::string_view text);

// The text as a port from 1 to 65535, otherwise def.
int portOr(std::string_view text, int def);

std::string APIPortString(const Branding& b = built());
std::string PanelPortString(const Branding& b = built());

// The suffix after the API host in a URL: empty for 443, else ":PORT".
std::string APIHostPort(const Branding& b = built());

using Transform = std::function<std::string(std::string_view)>;

// Fills the @COMPANY_…@ placeholders; transform escapes the four textual
// values for the kind of document being filled.
std::string expand(std::string_view document, const Transform& transform, const Branding& b = built());
std::string Expand(std::string_view document);

}  // namespace company
