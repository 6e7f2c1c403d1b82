// SPDX-License-Identifier: MIT
#include "rendering_gtk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace platform::backend {
namespace {

namespace fs = std::filesystem;

// Tests the compositing decision in two halves. choose_compositing gets hand-written facts, while
// probe_rendering gathers facts from a fake device folder and sysfs tree that the fixture builds
// in the temporary directory. The fixture also clears the two Mesa variables, so the results don't
// depend on the machine running the tests.
TEST(ChooseCompositing, FollowsTheRenderNodesAndMesa) {
  struct Case {
    const char* name;
    RenderingFacts facts;
    Compositing expected;
  };
  // The facts are the render node drivers, then whether software GL is forced. An empty driver
  // name still counts as a GPU, and one real driver outweighs a virtual one beside it, but vgem
  // alone counts as no GPU.
  const std::vector<Case> cases = {
      {"no render node (virtual or remote desktop)", {}, Compositing::Never},
      {"an Intel GPU", {{"i915"}, false}, Compositing::EngineDefault},
      {"a GPU behind a driver we cannot name", {{""}, false}, Compositing::EngineDefault},
      {"only a software render node", {{"vgem"}, false}, Compositing::Never},
      {"a virtual KMS device beside an AMD GPU",
       {{"vkms", "amdgpu"}, false},
       Compositing::EngineDefault},
      {"a GPU that Mesa is told to ignore", {{"i915"}, true}, Compositing::Never},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_compositing(c.facts), c.expected) << c.name;
  }
}

// Sets an environment variable, or unsets it when value is null, until the end of the scope, then
// restores the earlier state. Being unset and being empty are kept apart by the optional.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at the end of its own scope.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Not copied, so the name must outlive the object; the callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class ProbeRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("engine-policy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name.
    fs::remove_all(root_);
    fs::create_directories(dev_dri());
    fs::create_directories(root_ / "sys" / "bus" / "pci" / "drivers" / "i915");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dev_dri() const { return root_ / "dev" / "dri"; }
  fs::path sys_drm() const { return root_ / "sys" / "class" / "drm"; }

  // A device node stand-in, and its sysfs entry with a driver link when one is given.
  void add_node(const std::string& name, const char* driver) {
    std::ofstream(dev_dri() / name).put('\n');
    const fs::path device = sys_drm() / name / "device";
    fs::create_directories(device);
    if (driver != nullptr) {
      fs::create_directory_symlink(root_ / "sys" / "bus" / "pci" / "drivers" / driver,
                                   device / "driver");
    }
  }

  std::vector<std::string> drivers() const {
    auto found = probe_rendering(dev_dri(), sys_drm()).render_node_drivers;
    // Directory order is unspecified, so sorting makes the comparison stable.
    std::ranges::sort(found);
    return found;
  }

  fs::path root_;
  // Built before SetUp and destroyed after TearDown, so both variables are unset for the whole
  // test.
  ScopedVariable always_software_{"LIBGL_ALWAYS_SOFTWARE", nullptr};
  ScopedVariable gallium_{"GALLIUM_DRIVER", nullptr};
};

TEST_F(ProbeRendering, NamesTheDriverOfEachRenderNodeOnly) {
  add_node("card0", "i915");
  add_node("renderD128", "i915");
  add_node("renderD129", nullptr);
  // card0 is not a render node and adds nothing. renderD129 has no driver link, so it appears with
  // an empty name, which sorts first.
  EXPECT_EQ(drivers(), (std::vector<std::string>{"", "i915"}));
  EXPECT_FALSE(probe_rendering(dev_dri(), sys_drm()).software_gl_forced);
}

TEST_F(ProbeRendering, AMachineWithoutRenderNodesOrDriFolderHasNone) {
  add_node("card0", "i915");
  EXPECT_TRUE(drivers().empty());
  EXPECT_TRUE(probe_rendering(root_ / "missing", sys_drm()).render_node_drivers.empty());
}

TEST_F(ProbeRendering, ReadsMesasSoftwareSwitches) {
  struct Case {
    const char* always_software;
    const char* gallium;
    bool forced;
  };
  const std::vector<Case> cases = {
      {"1", nullptr, true},        {"true", nullptr, true},  {"0", nullptr, false},
      {nullptr, "llvmpipe", true}, {nullptr, "iris", false}, {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    // These nest inside the fixture's own variables, so each pass ends with both unset again.
    ScopedVariable always_software("LIBGL_ALWAYS_SOFTWARE", c.always_software);
    ScopedVariable gallium("GALLIUM_DRIVER", c.gallium);
    EXPECT_EQ(probe_rendering(dev_dri(), sys_drm()).software_gl_forced, c.forced)
        << (c.always_software ? c.always_software : "-") << " " << (c.gallium ? c.gallium : "-");
  }
}

}  // namespace
}  // namespace platform::backend
