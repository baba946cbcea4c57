/*
 * Prepares what a test needs to start a client: makeLink creates the link over the panel's API,
 * configFor turns the returned settings into configuration values, and writeConfig puts the
 * finished text in the world's directory.
 */
#include "test/world_helpers.h"

#include <fstream>
#include <stdexcept>

#include "test/tls_client.h"

namespace standin::test {

nlohmann::json makeLink(WorldFixture& world, const std::string& name, int localPort) {
  const std::vector<std::pair<std::string, std::string>> auth = {{"Authorization", "Bearer " + world.clientToken()}};
  const nlohmann::json body = {{"name", name}, {"port", localPort}};
  const auto made = httpsRequest(world.apiPort(), world.caFile(), "POST", "/v1/tunnels", auth, body.dump());
  // trusted is checked first, because an exchange that is not trusted has an empty response.
  if (!made.trusted || made.response.status != 201) throw std::runtime_error("couldn't make the link: " + made.response.body);
  // Creating the link and reading its client settings are separate calls, both made with the same
  // token.
  const auto settings = httpsRequest(world.apiPort(), world.caFile(), "GET", "/v1/tunnels/" + name + "/client", auth);
  return nlohmann::json::parse(settings.response.body).at("data");
}

AppConfigValues configFor(const WorldFixture& world, const nlohmann::json& client, int localPort) {
  const std::string serverAddr = client.at("server_addr");
  // Filled by position, so the order must follow the fields of AppConfigValues. The server address
  // goes in twice.
  return AppConfigValues{client.at("url"),       serverAddr,     client.at("server_port"), client.at("auth_token"),
                         client.at("user"),      client.at("key"), world.caFile(),          serverAddr,
                         client.at("name"),      localPort};
}

std::filesystem::path writeConfig(const WorldFixture& world, const std::string& fileName, const std::string& text) {
  const auto path = world.dir() / fileName;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path) << text;
  return path;
}

}  // namespace standin::test
