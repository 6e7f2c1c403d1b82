// SPDX-License-Identifier: MIT
// The application builder: the set-up step, the build and the event loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/context.h"
#include "platform/result.h"
#include "platform/window.h"

namespace platform {

struct AppState;
class CommandHost;

// Makes the command layer (platform/commands) of an application whose
// backend has started.
using CommandLayer = std::unique_ptr<CommandHost> (*)(AppState& app);

// The running application as callbacks see it: configuration and window creation.
class App {
 public:
  explicit App(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  const ShellContext& context() const;
  const ShellConfig& config() const;
  const std::shared_ptr<AppState>& state() const { return state_; }

 private:
  std::shared_ptr<AppState> state_;
};

// Runs at most once, on the main thread, when the event loop is ready.
using SetupStep = std::move_only_function<Result<void>(App&)>;

class Builder {
 public:
  // The application on `backend`, with the command layer that `commands`
  // makes once the backend has started.
  static Builder create(std::unique_ptr<Backend> backend, CommandLayer commands);

  Builder& setup(SetupStep step);

  // Builds the application from the context and enters the event loop on the
  // calling thread. Returns only when the build fails; the process otherwise
  // ends inside the loop (status 0 when the last window closes).
  Error run(ShellContext context) &&;

 private:
  Builder() = default;
  Result<std::string> invoke_key_;
  std::unique_ptr<Backend> backend_;
  CommandLayer commands_ = nullptr;
  std::optional<SetupStep> setup_;
};

}  // namespace platform
