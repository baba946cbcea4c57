#include "sources/sources.h"

namespace sources {

// Filled with the build's branding (company::Expand) before it is read. No
// checksums are pinned yet: the tunnel server's published checksum decides.
const std::string_view builtInSources = R"json({
  "format": 1,
  "updated": "2026-12-01",
  "about": "Where @COMPANY_DOMAIN@ software finds its downloads. The tunnel app reads only format and checksums.",
  "panel": {
    "version": "1.0.0",
    "notes": "https://docs.@COMPANY_DOMAIN@/panel/releases/",
    "download": {
      "linux": "https://@COMPANY_WEBSITE@/download/linux/",
      "windows": "https://@COMPANY_WEBSITE@/download/windows/",
      "darwin": "https://@COMPANY_WEBSITE@/download/mac/"
    }
  },
  "recommended": {
    "php": "8.3",
    "mariadb": "11.4",
    "nginx": "1.26"
  },
  "components": {
    "php": {
      "windows_amd64": [
        {"type": "php-releases", "url": "https://windows.php.net/downloads/releases/releases.json", "pattern": "nts-Win32-vs16-x64"}
      ]
    },
    "mariadb": {
      "windows_amd64": [
        {"type": "mariadb-rest", "url": "https://downloads.mariadb.org/rest-api/mariadb/", "field": "release_id"}
      ]
    },
    "nginx": {
      "windows_amd64": [
        {"type": "scrape", "url": "https://nginx.org/en/download.html", "pattern": "nginx-([0-9.]+)\\.zip"}
      ]
    },
    "frpc": {
      "linux_amd64": [
        {"type": "static", "url": "https://@COMPANY_TUNNEL_DOMAIN@/tunnel-get", "template": "?arch={arch}&os=bin"},
        {"type": "github-release", "repo": "fatedier/frp", "asset": "frp_{version}_linux_amd64.tar.gz"}
      ]
    },
    "phpmyadmin": {
      "any": [
        {"type": "json-version", "url": "https://www.phpmyadmin.net/home_page/version.json", "field": "version"}
      ]
    }
  },
  "packages": {
    "apt": {"php": ["php-fpm", "php-mysql"], "mariadb": ["mariadb-server"], "nginx": ["nginx"]},
    "dnf": {"php": ["php-fpm", "php-mysqlnd"], "mariadb": ["mariadb-server"], "nginx": ["nginx"]}
  },
  "links": {
    "docs": "https://docs.@COMPANY_DOMAIN@/",
    "tunnel": "https://docs.@COMPANY_DOMAIN@/tunnel/app/",
    "download": "https://@COMPANY_WEBSITE@/download/"
  }
}
)json";

}  // namespace sources
