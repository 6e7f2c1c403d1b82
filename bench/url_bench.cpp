// SPDX-License-Identifier: MIT
// Cost of the navigation predicate and of URL parsing: time per call and heap
// allocations per call (every operator new of the process is counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "navigation/hosts.h"
#include "navigation/navigation.h"
#include "platform/url/url.h"

namespace {

std::atomic<std::size_t> allocations{0};

void* counted_allocation(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using platform::url::Url;

struct Input {
  std::string text;
  std::optional<Url> base;
};

// Reports the heap allocations made while the benchmark loop ran, per iteration.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocations.load()) {}
  ~AllocationCounter() {
    state_.counters["allocs_per_call"] = benchmark::Counter(
        static_cast<double>(allocations.load() - start_), benchmark::Counter::kAvgIterations);
  }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

 private:
  benchmark::State& state_;
  std::size_t start_;
};

Url parse_or_die(std::string_view text) {
  auto url = platform::url::parse(text);
  if (!url) {
    std::fprintf(stderr, "cannot parse %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return std::move(*url);
}

std::vector<Input> realistic_urls() {
  std::vector<Input> inputs;
  std::ifstream file(REALISTIC_URLS);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() != '#') inputs.push_back({line, std::nullopt});
  }
  return inputs;
}

// The realistic URLs whose host does not need ICU (no non-ASCII domain).
std::vector<Input> realistic_ascii_host_urls() {
  std::vector<Input> inputs;
  for (auto& input : realistic_urls()) {
    const Url url = parse_or_die(input.text);
    const bool idna = url.hostname().find("xn--") != std::string_view::npos &&
                      input.text.find("xn--") == std::string::npos;
    if (!idna) inputs.push_back(std::move(input));
  }
  return inputs;
}

std::vector<Input> wpt_inputs() {
  std::vector<Input> inputs;
  std::ifstream file(WPT_URL_TEST_DATA);
  for (const auto& test : nlohmann::json::parse(file)) {
    if (!test.is_object()) continue;
    Input input{test.at("input"), std::nullopt};
    if (!test.at("base").is_null()) {
      auto base = platform::url::parse(test.at("base").get<std::string>());
      if (base) input.base = std::move(*base);
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

// One URL per iteration, cycling through the corpus: the time is per URL.
void parse_corpus(benchmark::State& state, const std::vector<Input>& inputs) {
  std::size_t next = 0;
  std::size_t bytes = 0;
  {
    const AllocationCounter counter(state);
    for (auto _ : state) {
      const Input& input = inputs[next];
      auto url = platform::url::parse(input.text, input.base ? &*input.base : nullptr);
      benchmark::DoNotOptimize(url);
      bytes += input.text.size();
      if (++next == inputs.size()) next = 0;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::to_string(inputs.size()) + " URLs");
}

void BM_ParseRealistic(benchmark::State& state) {
  static const auto inputs = realistic_urls();
  parse_corpus(state, inputs);
}
BENCHMARK(BM_ParseRealistic);

void BM_ParseRealisticAsciiHosts(benchmark::State& state) {
  static const auto inputs = realistic_ascii_host_urls();
  parse_corpus(state, inputs);
}
BENCHMARK(BM_ParseRealisticAsciiHosts);

void BM_ParseWebPlatformTests(benchmark::State& state) {
  static const auto inputs = wpt_inputs();
  parse_corpus(state, inputs);
}
BENCHMARK(BM_ParseWebPlatformTests);

void BM_ParseCloudUrl(benchmark::State& state) {
  parse_corpus(state, {{std::string(tavora::CLOUD_URL), std::nullopt}});
}
BENCHMARK(BM_ParseCloudUrl);

void BM_AllowNavigation(benchmark::State& state) {
  const std::string home = tavora::build::HOME_DOMAIN;
  const std::string targets[] = {
      std::string(tavora::CLOUD_URL),            // first entry
      "https://img." + home + "/avatars/1.png",  // last entry
      "https://evil.example/phish?u=" + home,    // same length as none
      "https://api." + home + "/v1",             // near miss
      "http://" + home + "/",                    // scheme refused
      "about:blank",
  };
  const Url url = parse_or_die(targets[state.range(0)]);
  {
    const AllocationCounter counter(state);
    for (auto _ : state) {
      benchmark::DoNotOptimize(tavora::allow_navigation(url));
    }
  }
  state.SetLabel(std::string(url.href()));
}
BENCHMARK(BM_AllowNavigation)->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
