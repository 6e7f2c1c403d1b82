// SPDX-License-Identifier: MIT
// The shell's build-time configuration, package identity and permission
// grant, assembled into the context handed to the platform.
#pragma once

#include <string_view>

#include <tavora/build_settings.h>

#include "platform/context.h"
#include "platform/result.h"

namespace tavora {

inline constexpr std::string_view PRODUCT_NAME = "TavoraAI";
inline constexpr std::string_view VERSION = build::VERSION;  // the CMake project version
inline constexpr std::string_view APP_IDENTIFIER = "ai.tavora.workbench.desktop";
// The name of the installable package (Debian) and of the package identity.
inline constexpr std::string_view PACKAGE_NAME = "tavora-ai-desktop";

// The label of the main window and of its web view; the grant names it too.
inline constexpr std::string_view MAIN_LABEL = "main";

platform::ShellConfig shell_config();

// Each core command group's default set, for local pages in the main window.
platform::PagePermissionTable shell_permissions();

// Constant constructions apart from parsing the version and loading the
// default window icon (whose failure only leaves the icon out).
platform::Result<platform::ShellContext> build_shell_context();

}  // namespace tavora
