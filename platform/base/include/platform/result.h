// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace platform {

// A failure carried as a value, with a description meant for a human.
struct Error {
  std::string description;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string description) {
  return std::unexpected<Error>(Error{std::move(description)});
}

}  // namespace platform
