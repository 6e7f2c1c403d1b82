// SPDX-License-Identifier: MIT
// Draws the application icon and writes every file of the icons folder.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "icon_art.h"

// Writes each generated icon file into the directory named by the single argument, replacing
// existing ones, and stops with status 1 at the first that fails, leaving earlier ones in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icons OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const icon_art::OutputFile& file : icon_art::icon_files()) {
    std::ofstream out(dir / file.name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    // A failed open also leaves the stream false, so this test covers it too.
    if (!out) {
      std::fprintf(stderr, "draw_icons: cannot write %s\n", (dir / file.name).c_str());
      return 1;
    }
  }
  return 0;
}
