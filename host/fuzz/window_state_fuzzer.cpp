// The saved window-state file: any content loads as a state within bounds or as nothing,
// and a loaded state survives a save and a second load unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/window_state.hpp"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}

// One folder per process, removed when the run ends.
struct Scratch {
  // Memory-backed when there is one: the loader is the subject, not the disk.
  std::filesystem::path dir = (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                         : std::filesystem::temp_directory_path()) /
                              ("varnel-fuzz-ws-" + std::to_string(getpid()));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path& scratch() {
  static const Scratch s;
  return s.dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kMinWidth = 900;
  constexpr int kMinHeight = 600;
  const auto file = scratch() / varnel::kWindowStateFile;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto state = varnel::load_window_state(file, kMinWidth, kMinHeight);
  if (!state) return 0;
  check(state->width >= kMinWidth && state->width <= 100000);
  check(state->height >= kMinHeight && state->height <= 100000);
  check(state->x.has_value() == state->y.has_value());
  const auto copy = scratch() / "copy.json";
  check(varnel::save_window_state(copy, *state));
  check(varnel::load_window_state(copy, kMinWidth, kMinHeight) == state);
  return 0;
}
