// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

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

TEST(ShellContext, HoldsTheShippedConfiguration) {
  const platform::ShellContext built = context();
  const platform::ShellConfig& config = built.config();
  EXPECT_EQ(config.product_name, "TavoraAI");
  EXPECT_EQ(config.version, "1.1.0");
  EXPECT_EQ(config.app_identifier, "ai.tavora.workbench.desktop");
  EXPECT_TRUE(config.window_presets.empty());
  EXPECT_EQ(config.tray_icon, std::nullopt);
  EXPECT_FALSE(config.inject_global_api);
  EXPECT_FALSE(config.freeze_object_prototype);
  EXPECT_TRUE(std::holds_alternative<platform::DirectIpc>(config.ipc_isolation));
  EXPECT_EQ(config.content_dir, "../dist_empty");
  EXPECT_EQ(config.content_security_policy, std::nullopt);
  EXPECT_EQ(config.extra_response_headers, std::nullopt);
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.ico",
                                                           "icons/icon.icns"}));
  EXPECT_TRUE(std::holds_alternative<platform::SystemRuntime>(config.webview_runtime));
  EXPECT_TRUE(config.plugin_settings.empty());
}

TEST(ShellContext, PackageIdentityComesFromTheConfiguration) {
  const platform::ShellContext built = context();
  const platform::ShellPackageInfo& package = built.package();
  EXPECT_EQ(package.name, "TavoraAI");
  EXPECT_EQ(package.version, (platform::SemVer{1, 1, 0, "", ""}));
  EXPECT_EQ(platform::to_string(package.version), "1.1.0");
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "TavoraAI 云端安全桌面客户端（纯薄壳，零本地后端代码）");
  EXPECT_EQ(package.package_name, "tavora-ai-desktop");
}

TEST(ShellContext, CarriesTheDefaultIconAndHandsOverItsPermissions) {
  platform::ShellContext built = context();
  EXPECT_TRUE(built.default_window_icon().has_value());
  EXPECT_EQ(built.permissions().allowed.size(), 97U);
  platform::PagePermissionTable taken = built.take_permissions();
  EXPECT_EQ(taken.allowed.size(), 97U);
  EXPECT_TRUE(built.permissions().allowed.empty());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConnectingPage, IsTheContentFoldersOnlyFileByteForByte) {
  const platform::ShellContext built = context();
  const platform::EmbeddedContent& content = built.content();
  ASSERT_EQ(content.entries().size(), 1U);
  EXPECT_EQ(content.entries()[0].key, "/index.html");
  EXPECT_EQ(content.entries()[0].brotli.size(), 276U);

  auto page = content.get("/index.html");
  ASSERT_TRUE(page);
  const std::filesystem::path folder =
      std::filesystem::path(TAVORA_CONFIG_SOURCE_DIR) / built.config().content_dir;
  EXPECT_EQ(*page, read_file(folder / "index.html"));

  for (const char* other : {"index.html", "/Index.html", "/INDEX.HTML", "/", "", "/index.htm"}) {
    EXPECT_EQ(content.get(other), std::nullopt) << other;
  }
}

TEST(ConnectingPage, HasTheExactShape) {
  const std::string page = context().content().get("/index.html").value_or("");
  EXPECT_EQ(page.size(), 493U);
  EXPECT_TRUE(page.starts_with("<!doctype html>\r\n"));  // no byte-order mark
  EXPECT_TRUE(page.ends_with("</body>\r\n</html>\r\n"));
  EXPECT_EQ(std::ranges::count(page, '\n'), 10);
  EXPECT_EQ(page.find("\r\r"), std::string::npos);
  for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1)) {
    EXPECT_EQ(page[at - 1], '\r') << "line end at " << at;
  }
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
  EXPECT_NE(page.find("<html lang=\"zh-CN\">\r\n"), std::string::npos);
  EXPECT_NE(page.find("\r\n<head><meta charset=\"utf-8\"><title>TavoraAI</title></head>\r\n"),
            std::string::npos);
  EXPECT_NE(page.find("\r\n    <h1 style=\"margin:0 0 8px;font-size:26px\">TavoraAI</h1>\r\n"),
            std::string::npos);
  EXPECT_NE(page.find("\r\n    <p style=\"margin:0;color:#736b63;font-size:14px\">"
                      "正在连接云端工作台\u2026</p>\r\n  </div>\r\n"),
            std::string::npos);
}

TEST(UserAgent, IsTheFixedTextFollowedByTheGateToken) {
  constexpr std::string_view PREFIX =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36 TavoraDesktop/1.1.0 TVGate/";
  EXPECT_EQ(SHELL_USER_AGENT.size(), 171U);
  EXPECT_EQ(PREFIX.size(), 139U);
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
  const std::string page = built.content().get("/index.html").value_or("");
  EXPECT_NE(page.find("<title>" + std::string(PRODUCT_NAME) + "</title>"), std::string::npos);
}

}  // namespace
}  // namespace tavora
