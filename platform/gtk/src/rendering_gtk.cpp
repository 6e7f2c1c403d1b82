// SPDX-License-Identifier: MIT
#include "rendering_gtk.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace platform::backend {
namespace {

// Kernel drivers that expose a render node without any GPU behind it.
constexpr std::array<std::string_view, 2> SOFTWARE_ONLY_DRIVERS = {"vgem", "vkms"};

bool forced_by_environment() {
  const char* always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (always_software != nullptr) {
    const std::string_view value = always_software;
    if (value == "1" || value == "true" || value == "yes") return true;
  }
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  if (gallium != nullptr) {
    const std::string_view value = gallium;
    if (value == "llvmpipe" || value == "softpipe" || value == "swr") return true;
  }
  return false;
}

}  // namespace

Compositing choose_compositing(const RenderingFacts& facts) {
  if (facts.software_gl_forced) return Compositing::Never;
  const bool gpu = std::ranges::any_of(facts.render_node_drivers, [](const std::string& driver) {
    return std::ranges::find(SOFTWARE_ONLY_DRIVERS, driver) == SOFTWARE_ONLY_DRIVERS.end();
  });
  return gpu ? Compositing::EngineDefault : Compositing::Never;
}

RenderingFacts probe_rendering(const std::filesystem::path& dev_dri,
                               const std::filesystem::path& sys_drm) {
  RenderingFacts facts;
  facts.software_gl_forced = forced_by_environment();
  std::error_code error;
  std::filesystem::directory_iterator entry(dev_dri, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with("renderD")) continue;
    // An unknown driver still counts as a GPU: only known software ones do not.
    std::error_code unknown;
    const auto driver =
        std::filesystem::read_symlink(sys_drm / name / "device" / "driver", unknown);
    facts.render_node_drivers.push_back(unknown ? std::string() : driver.filename().string());
  }
  return facts;
}

Compositing prepare_rendering() {
  const Compositing compositing = choose_compositing(probe_rendering());
  if (compositing == Compositing::Never) {
    // GTK would load the software GL driver only to pick visuals that nothing
    // here draws with, and the engine would probe GL as its context is made,
    // ahead of the first load; told here, it starts the web process first.
    // Values the user set are kept.
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  }
  return compositing;
}

}  // namespace platform::backend
