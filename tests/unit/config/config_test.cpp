// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/semver.h"
#include "tavora/build_settings.h"
#include "tavora/main_window.h"
#include "tavora/shell_config.h"
#include "tavora/user_agent.h"

namespace tavora {
namespace {

platform::ShellContext context() {
  auto built = build_shell_context();
  EXPECT_TRUE(built) << built.error().description;
  return std::move(*built);
}

// What the shell leaves out is part of what it is: nothing injected into
// pages, no tray, no window made from configuration, no response rewriting.
TEST(ShellContext, ConfiguresAThinShell) {
  const platform::ShellContext built = context();
  const platform::ShellConfig& config = built.config();
  EXPECT_EQ(config.product_name, PRODUCT_NAME);
  EXPECT_EQ(config.version, VERSION);
  EXPECT_EQ(config.app_identifier, APP_IDENTIFIER);
  EXPECT_TRUE(config.window_presets.empty());
  EXPECT_EQ(config.tray_icon, std::nullopt);
  EXPECT_FALSE(config.inject_global_api);
  EXPECT_FALSE(config.freeze_object_prototype);
  EXPECT_TRUE(std::holds_alternative<platform::DirectIpc>(config.ipc_isolation));
  EXPECT_EQ(config.content_security_policy, std::nullopt);
  EXPECT_EQ(config.extra_response_headers, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<platform::SystemRuntime>(config.webview_runtime));
  EXPECT_TRUE(config.plugin_settings.empty());
}

TEST(ShellContext, BundleIconsAreTheArtworkOnDisk) {
  const platform::ShellConfig config = context().config();
  ASSERT_FALSE(config.bundle_icons.empty());
  const std::filesystem::path root = std::filesystem::path(TAVORA_CONFIG_SOURCE_DIR).parent_path();
  for (const std::string& icon : config.bundle_icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(root / icon)) << icon;
  }
}

TEST(ShellContext, PackageIdentityComesFromTheConfiguration) {
  const platform::ShellContext built = context();
  const platform::ShellPackageInfo& package = built.package();
  EXPECT_EQ(package.name, PRODUCT_NAME);
  EXPECT_EQ(platform::to_string(package.version), VERSION);
  EXPECT_EQ(package.authors, "");
  EXPECT_FALSE(package.description.empty());
  EXPECT_EQ(package.package_name, PACKAGE_NAME);
}

TEST(ShellContext, CarriesTheDefaultIconAndHandsOverItsPermissions) {
  platform::ShellContext built = context();
  EXPECT_TRUE(built.default_window_icon().has_value());
  const platform::PagePermissionTable grant = shell_permissions();
  ASSERT_FALSE(grant.allowed.empty());
  EXPECT_EQ(built.permissions().allowed, grant.allowed);
  platform::PagePermissionTable taken = built.take_permissions();
  EXPECT_EQ(taken.allowed, grant.allowed);
  EXPECT_TRUE(built.permissions().allowed.empty());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the content folder is served, compressed, under its path and
// no other; nothing else is.
TEST(ShellContent, IsTheContentFolderByteForByte) {
  const platform::ShellContext built = context();
  const platform::EmbeddedContent& content = built.content();
  const std::filesystem::path folder =
      std::filesystem::path(TAVORA_CONFIG_SOURCE_DIR) / built.config().content_dir;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;

  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      on_disk.insert("/" + entry.path().lexically_relative(folder).generic_string());
    }
  }
  std::set<std::string> embedded;
  for (const platform::EmbeddedEntry& entry : content.entries()) {
    embedded.insert(std::string(entry.key));
  }
  EXPECT_EQ(embedded, on_disk);

  for (const platform::EmbeddedEntry& entry : content.entries()) {
    const std::string key(entry.key);
    const std::string file = read_file(folder / key.substr(1));
    EXPECT_EQ(content.get(key), file) << key;
    EXPECT_LT(entry.brotli.size(), file.size()) << key << " is stored compressed";
  }
  for (const char* other : {"index.html", "/Index.html", "/INDEX.HTML", "/", "", "/index.htm"}) {
    EXPECT_EQ(content.get(other), std::nullopt) << other;
  }
}

// The connecting page shows while the service is out of reach: it loads
// nothing, and its CRLF line ends without a byte-order mark are what the
// service's page sends.
TEST(ConnectingPage, IsSelfContainedAndNamesTheProduct) {
  const std::string page = context().content().get("/index.html").value_or("");
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(page.starts_with("<!doctype html>\r\n"));
  EXPECT_TRUE(page.ends_with("</html>\r\n"));
  EXPECT_EQ(page.find("\r\r"), std::string::npos);
  for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1)) {
    EXPECT_EQ(page[at - 1], '\r') << "line end at " << at;
  }
  for (const char* loads : {"<script", "src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(page.find(loads), std::string::npos) << loads;
  }
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>" + std::string(PRODUCT_NAME) + "</title>"), std::string::npos);
  EXPECT_NE(page.find(">" + std::string(PRODUCT_NAME) + "</h1>"), std::string::npos);
}

TEST(UserAgent, IsTheFixedTextFollowedByTheGateToken) {
  constexpr std::string_view PREFIX =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/1.1.0 TVGate/";
  EXPECT_EQ(SHELL_USER_AGENT, std::string(PREFIX) + build::GATE_TOKEN);

  std::string_view token = SHELL_USER_AGENT.substr(PREFIX.size());
  EXPECT_EQ(token.size(), 32U);
  EXPECT_TRUE(std::ranges::all_of(token, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << token;
}

// The product name and version are repeated as separate constants; they must agree.
TEST(ProductIdentity, NameAndVersionAgreeEverywhere) {
  const platform::ShellContext built = context();
  EXPECT_EQ(MAIN_WINDOW_TITLE, PRODUCT_NAME);
  EXPECT_EQ(built.package().name, MAIN_WINDOW_TITLE);
  EXPECT_EQ(platform::to_string(built.package().version), VERSION);
  EXPECT_NE(SHELL_USER_AGENT.find(" TavoraDesktop/" + std::string(VERSION) + " TVGate/"),
            std::string_view::npos);
}

}  // namespace
}  // namespace tavora
