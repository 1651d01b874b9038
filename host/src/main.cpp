// Process entry: build the configuration record on a roomy thread, run the host, exit.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "assets.hpp"
#include "config.hpp"
#include "host.hpp"
#include "linux_process.hpp"
#include "startup_trace.hpp"

namespace {

// The main thread is named for diagnostics only; renaming the OS thread would rename the process.
thread_local const char* g_thread_name = nullptr;

[[noreturn]] void fatal(const char* message) {
  std::cerr << "thread '" << (g_thread_name ? g_thread_name : "<unnamed>") << "' stopped: " << message << std::endl;
  std::_Exit(101);
}

struct BuildJob {
  std::optional<varnel::ConfigRecord> record;
  std::string failure;  // why the record could not be built; empty when it was
};

void* build_record(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  try {
    job->record = varnel::build_config(varnel::AssetTable::builtin());
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

int main(int, char** argv) {
  [[maybe_unused]] const double exec_ms = varnel::startup::wall_ms();
  g_thread_name = "main";
  // Where the program is installed, read before an update can rename a new file into place.
  varnel::installed_executable();

  // The record is large; build it where an 8 MiB stack is guaranteed.
  BuildJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) != 0 ||
      pthread_create(&thread, &attr, build_record, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.failure.empty() || !job.record) {
    fatal(("building the configuration failed: " + (job.failure.empty() ? "no record" : job.failure)).c_str());
  }

  varnel::TestHooks hooks;
#ifdef VARNEL_TEST_HOOKS
  hooks.trace = true;
  hooks.exec_ms = exec_ms;
  if (const char* eval = std::getenv("VARNEL_TEST_EVAL")) hooks.eval_script_file = eval;
  if (const char* hall = std::getenv("VARNEL_TEST_HALL_EVAL")) hooks.hall_eval_script_file = hall;
  if (const char* init = std::getenv("VARNEL_TEST_INIT")) hooks.init_script_file = init;
  // A loopback release server, its key and the certificate only this build trusts.
  if (const char* endpoint = std::getenv("VARNEL_TEST_UPDATER_ENDPOINT")) job.record->updater.endpoints = {endpoint};
  if (const char* pubkey = std::getenv("VARNEL_TEST_UPDATER_PUBKEY")) job.record->updater.pubkey = pubkey;
  if (const char* ca = std::getenv("VARNEL_TEST_UPDATER_CA")) hooks.updater_ca_file = ca;
  if (const char* limit = std::getenv("VARNEL_TEST_UPDATER_TIME_LIMIT")) {
    hooks.updater_time_limit = static_cast<unsigned>(std::strtoul(limit, nullptr, 10));
  }
  // A stand-in for the card site on loopback, with a certificate only this build trusts.
  if (const char* frame_host = std::getenv("VARNEL_TEST_FRAME_HOST")) varnel::use_frame_host(*job.record, frame_host);
  if (const char* cert = std::getenv("VARNEL_TEST_FRAME_CERT")) hooks.frame_certificate = cert;
  hooks.mock_camera = std::getenv("VARNEL_TEST_MOCK_CAMERA") != nullptr;
  hooks.crash_on_sigwinch = true;
  if (const char* commands = std::getenv("VARNEL_TEST_COMMANDS")) hooks.command_folder = commands;
  if (const char* offset = std::getenv("VARNEL_TEST_CLOCK_OFFSET_MS"))
    hooks.clock_offset_ms = std::strtod(offset, nullptr);
#endif

  bool restart = false;
  int status = 0;
  try {
    const auto host = varnel::make_host(*job.record, hooks);
    status = host->run();
    restart = host->restart_requested();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    status = -1;
  }
  if (status < 0) fatal("error while running Varnel");
  if (restart) {
    const int error = varnel::restart_from_installed_path(argv);
    if (error == ECANCELED) return 0;  // told to end while restarting
    std::cerr << "varnel: restart failed: " << std::strerror(error) << std::endl;
    return 1;
  }
  return status;
}
