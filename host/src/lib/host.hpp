#pragma once
// The program's one window and its services, whatever the platform: main() asks make_host()
// for the host of the platform it was built for.
#include <memory>
#include <string>

#include "config.hpp"

namespace varnel {

// Options only the test build sets: never reachable in the shipped program.
struct TestHooks {
  bool trace = false;                 // print loads, bridge events and console to stdout
  std::string eval_script_file;       // script run in the page once it reports ready
  std::string hall_eval_script_file;  // the same in the hall window's page
  std::string init_script_file;       // script run at the start of every load of the page
  std::string updater_ca_file;        // the one CA the updater trusts (a loopback release server)
  unsigned updater_time_limit = 0;    // seconds for every updater time limit instead of the shipped ones
  std::string frame_certificate;      // PEM certificate trusted for the frame host alone
  bool mock_camera = false;           // WebKit's stand-in capture devices
  double exec_ms = 0;                 // when the process began, for the start-up phases (wall clock)
  // SIGWINCH kills the web processes as a crash would. Not SIGUSR1: WebKit's JavaScript engine
  // suspends this process's threads with it while collecting garbage. Not SIGHUP: it ends the
  // program like SIGTERM.
  bool crash_on_sigwinch = false;
  std::string command_folder;  // scripts 1.js, 2.js … run in the page one by one as they appear
  double clock_offset_ms = 0;  // the page's and the venue relay's wall clock run this far ahead
};

class Host {
 public:
  virtual ~Host() = default;
  // Creates the window and runs the event loop; answers the exit status, or -1 when the
  // window or the web view could not be created.
  virtual int run() = 0;
  virtual bool restart_requested() const = 0;
};

std::unique_ptr<Host> make_host(const ConfigRecord& config, TestHooks hooks);

}  // namespace varnel
