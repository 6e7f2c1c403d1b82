// SPDX-License-Identifier: MIT
// Engine settings the Linux backend chooses per machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::backend {

// What the machine offers for rendering, as far as it can be told without
// starting a GL driver.
struct RenderingFacts {
  // The kernel driver behind each GPU render node (/dev/dri/renderD*).
  std::vector<std::string> render_node_drivers;
  // Mesa has been told to render in software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER).
  bool software_gl_forced = false;
};

enum class Compositing {
  EngineDefault,  // a GPU composites: keep the engine's own policy
  Never,          // rendering would be software anyway: skip the GL set-up altogether
};

// Pure: the compositing policy for these facts.
Compositing choose_compositing(const RenderingFacts& facts);

// Reads the render nodes under dev_dri, their drivers under sys_drm, and Mesa's variables.
RenderingFacts probe_rendering(const std::filesystem::path& dev_dri = "/dev/dri",
                               const std::filesystem::path& sys_drm = "/sys/class/drm");

}  // namespace platform::backend

namespace platform::backend {

// Probes the machine and prepares the process for the chosen policy; runs
// before GTK starts, since GTK sets up GL as it opens the display.
Compositing prepare_rendering();

}  // namespace platform::backend
