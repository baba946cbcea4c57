// Steps the app would take against the stand-in world, done by hand.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fixture/world_fixture.h"
#include "test/app_config.h"

namespace standin::test {

// Makes a link with the account-level panel token and returns its client settings.
nlohmann::json makeLink(WorldFixture& world, const std::string& name, int localPort);

// The configuration the app would write for these settings, verifying the
// tunnel service against the world's authority.
AppConfigValues configFor(const WorldFixture& world, const nlohmann::json& client, int localPort);

std::filesystem::path writeConfig(const WorldFixture& world, const std::string& fileName, const std::string& text);

}  // namespace standin::test
