// Load on the venue relay: PEERS joining laptops (staff, one clock operator, one viewer) on a relay
// on loopback, RULINGS ruling updates from the staff laptops, a clock ping now and then, a clock
// change from the operator now and then, and now and then a ruling written by the viewer, which
// the relay must drop. The relay passes each peer's update to the other readers itself; the hub's
// page is stood in by a callback that counts what reaches it (the page sends on only what a step 2
// brought, and these peers send none).
//
// The peers run in a child process: the relay's process then spends its time on the relay alone
// (TLS, WebSocket framing, the session, the stand-in hub), so its CPU time and memory are the
// relay's own. Delays are taken in the child, on one steady clock, from a frame's send to the
// last reader's receipt; they include the child's own handling of the frames.
//
// Run: PEERS=10 RULINGS=5000 build/host/varnel-venue-relay-bench. Prints a report; exits
// non-zero only if a delivery is missing or wrong (or nothing could be measured at all).
#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os.hpp"
#include "services/venue_link.hpp"
#include "venue/venue_frame.hpp"
#include "venue/venue_identity.hpp"
#include "venue/venue_lib0.hpp"
#include "venue/venue_roles.hpp"

namespace {

using namespace varnel;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// One ruling per staff laptop in a burst, and the next burst only once fewer than this many
// bursts are on their way: the relay always has work queued, but no queue grows without end.
constexpr std::size_t kBurstsInFlight = 2;
// Every so many rulings: a ping from the next laptop, a clock change from the operator, and a
// ruling the viewer may not write.
constexpr std::size_t kPingEvery = 50;
constexpr std::size_t kClockEvery = 250;
constexpr std::size_t kViewerWriteEvery = 500;
// A run that hears nothing new for this long has lost something.
constexpr auto kStall = std::chrono::seconds(30);

constexpr std::string_view kViewerName = "viewer";
constexpr std::string_view kOperatorName = "clock operator";
constexpr std::string_view kStaffPrefix = "staff ";

// --- what the peers send --------------------------------------------------------------------

// A ruling as the log holds one, in about the bytes a real update takes (300 to 600): its number
// first, so a reader can tell which it is and compare the whole. Opaque to the relay, which
// checks only the frame's lengths.
Bytes ruling_payload(std::size_t seq, char writer) {
  char head[64];
  const int n =
      std::snprintf(head, sizeof head, "{\"id\":\"r%07zu%c\",\"tableNumber\":\"%zu\",", seq, writer, seq % 400 + 1);
  std::string text(head, static_cast<std::size_t>(n));
  text +=
      "\"type\":\"ruling\",\"matchType\":\"bo3\",\"players\":[{\"name\":\"Sato\",\"penalty\":\"warning\",\"note\":\"\"}"
      ","
      "{\"name\":\"Suzuki\",\"penalty\":\"\",\"note\":\"\"}],\"classification\":\"1-5 procedural error\","
      "\"incident\":\"";
  const std::size_t size = 300 + (seq * 37) % 301;
  while (text.size() + 2 < size) text += "prize card drawn before the attack was declared; ";
  text.resize(size - 2);
  text += "\"}";
  return Bytes(text.begin(), text.end());
}

Bytes update_frame(std::string_view channel, const Bytes& payload) {
  Bytes out;
  venue::write_var_string(out, channel);
  venue::write_var_uint(out, venue::kMessageSync);
  venue::write_var_uint(out, venue::kSyncUpdate);
  venue::write_var_bytes(out, payload);
  return out;
}

Bytes clock_payload(std::size_t seq) {
  char text[160];
  const int n = std::snprintf(text, sizeof text,
                              "{\"c%06zu\":{\"limitSeconds\":3000,\"round\":%zu,\"running\":true,"
                              "\"remainingSeconds\":2999.5}}",
                              seq, seq + 1);
  return Bytes(text, text + n);
}

// The ruling's number, from the payload's head; nullopt when it is not one of ours.
std::optional<std::size_t> ruling_number(std::span<const std::uint8_t> payload) {
  constexpr std::string_view kHead = "{\"id\":\"r";
  if (payload.size() < kHead.size() + 7 || !std::equal(kHead.begin(), kHead.end(), payload.begin())) return {};
  std::size_t seq = 0;
  const char* first = reinterpret_cast<const char*>(payload.data()) + kHead.size();
  const auto [end, ec] = std::from_chars(first, first + 7, seq);
  if (ec != std::errc() || end != first + 7) return {};
  return seq;
}

// --- figures from the system ----------------------------------------------------------------

double cpu_seconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

rusage usage_now() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r;
}

// VmRSS and VmHWM, in KiB.
struct Memory {
  long rss = 0;
  long peak = 0;
};

Memory memory_now() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) m.rss = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.starts_with("VmHWM:")) m.peak = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return m;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::optional<std::size_t> count_from_environment(const char* name, std::size_t fallback, std::size_t low,
                                                  std::size_t high) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
  if (ec != std::errc() || *end || value < low || value > high) {
    std::fprintf(stderr, "%s must be a whole number from %zu to %zu (got \"%s\")\n", name, low, high, text);
    return std::nullopt;
  }
  return value;
}

// --- the pipe between the two processes: one line of text at a time ------------------------

class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) { g_unix_set_fd_nonblocking(fd, TRUE, nullptr); }
  // Reads what is there; false at the end of the stream.
  bool fill() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        pending_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  std::optional<std::string> next() {
    const auto end = pending_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
  }

 private:
  int fd_;
  std::string pending_;
};

void write_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the other side is gone; it reports that itself
    done += static_cast<std::size_t>(n);
  }
}

// Runs the default main context until `done`; false when `give_up` says so first. A timer
// wakes the loop so that `give_up` is asked even when nothing arrives.
template <typename Done, typename GiveUp>
bool run_until(Done done, GiveUp give_up) {
  const guint tick = g_timeout_add(
      100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (give_up()) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

std::optional<std::filesystem::path> scratch_folder(const char* prefix) {
  std::error_code ec;
  auto folder = os::create_unique_folder(std::filesystem::temp_directory_path(), prefix, ec);
  if (folder.empty()) {
    std::fprintf(stderr, "no scratch folder: %s\n", ec.message().c_str());
    return std::nullopt;
  }
  return folder;
}

// --- the peers' process ---------------------------------------------------------------------

struct Peer {
  std::string name;
  venue::Role role = venue::Role::Viewer;
  std::unique_ptr<VenueLink> link;
  VenueLinkState state = VenueLinkState::Closed;
  std::string reason;
  bool told_role = false;
  std::vector<bool> got;  // rulings received, by number
  std::size_t rulings = 0;
  std::size_t clock_updates = 0;
  std::size_t answers = 0;
  std::size_t pings = 0;
  std::size_t wrong = 0;  // frames it should never have had, or not as sent
};

struct Load {
  std::size_t rulings = 0;
  std::vector<Peer> peers;
  std::vector<std::size_t> staff;
  std::size_t clock_operator = 0;
  std::size_t viewer = 0;
  std::size_t readers = 0;      // peers that may read the rulings, the sender among them (it holds its own)
  std::vector<Bytes> payloads;  // each ruling's, built once so that checking one costs a compare
  std::vector<Clock::time_point> sent_at;
  std::vector<std::size_t> still_to_reach;
  std::vector<double> delays_ms;
  std::size_t sent = 0;
  std::size_t complete = 0;
  std::size_t clock_sent = 0;
  std::size_t viewer_writes = 0;
  Clock::time_point last_progress = Clock::now();

  std::size_t in_flight() const { return sent - complete; }

  void on_frame(std::size_t who, const Bytes& frame) {
    Peer& peer = peers[who];
    const venue::FrameResult parsed = venue::parse_frame(frame);
    if (!parsed.ok()) {
      ++peer.wrong;
      return;
    }
    const venue::Frame& f = parsed.frame;
    const std::span<const std::uint8_t> payload(frame.data() + f.payload_offset, f.payload_size);
    if (f.channel.kind == venue::ChannelKind::Rulings && f.kind == venue::MessageKind::SyncUpdate) {
      const auto seq = ruling_number(payload);
      if (!seq || *seq >= sent || peer.got[*seq] || !venue::may_read(peer.role, f.channel) ||
          !std::ranges::equal(payload, payloads[*seq])) {
        ++peer.wrong;
        return;
      }
      peer.got[*seq] = true;
      ++peer.rulings;
      last_progress = Clock::now();
      if (--still_to_reach[*seq] == 0) {
        delays_ms.push_back(ms_between(sent_at[*seq], last_progress));
        ++complete;
      }
    } else if (f.channel.kind == venue::ChannelKind::Clock && f.kind == venue::MessageKind::SyncUpdate) {
      if (!std::ranges::equal(payload, clock_payload(peer.clock_updates))) ++peer.wrong;
      ++peer.clock_updates;
      last_progress = Clock::now();
    } else if (f.kind == venue::MessageKind::ClockAnswer) {
      // Answers come back in the order of the pings, to the laptop that sent them alone.
      if (f.sequence != peer.answers || peer.answers >= peer.pings) ++peer.wrong;
      ++peer.answers;
    } else if (f.kind == venue::MessageKind::Unknown && f.channel.kind == venue::ChannelKind::Clock &&
               frame == venue::role_notice(venue::role_name(peer.role))) {
      peer.told_role = true;
    } else if (f.kind != venue::MessageKind::SyncStep1) {
      // Step 1s are the relay's greeting; anything else was never sent to this laptop.
      ++peer.wrong;
    }
  }

  // Tops the load up: a burst of rulings from every staff laptop, and the odd ping, clock change
  // and forbidden write on the way.
  void send_more() {
    const std::size_t burst = staff.size();
    while (sent < rulings && in_flight() < kBurstsInFlight * burst) {
      for (std::size_t i = 0; i < burst && sent < rulings; ++i) {
        const std::size_t seq = sent++;
        Peer& from = peers[staff[seq % staff.size()]];
        sent_at[seq] = Clock::now();
        if (!from.link->send(update_frame("rulings", payloads[seq]))) ++from.wrong;
        from.got[seq] = true;
        ++from.rulings;
        --still_to_reach[seq];
        if (seq % kPingEvery == 0) {
          Peer& pinger = peers[(seq / kPingEvery) % peers.size()];
          pinger.link->send(venue::clock_ping(pinger.pings++, venue_wall_clock_ms()));
        }
        if (seq % kClockEvery == 0) {
          peers[clock_operator].link->send(update_frame("clock", clock_payload(clock_sent++)));
          ++peers[clock_operator].clock_updates;
        }
        if (seq % kViewerWriteEvery == 0) {
          peers[viewer].link->send(update_frame("rulings", ruling_payload(seq, 'v')));
          ++viewer_writes;
        }
      }
    }
  }

  bool all_in() const {
    if (complete < rulings) return false;
    return std::ranges::all_of(peers,
                               [&](const Peer& p) { return p.answers >= p.pings && p.clock_updates >= clock_sent; });
  }
};

// Calls on_input whenever the pipe has something to read, or has closed.
struct FdWatch {
  std::function<void()> on_input;
};

guint watch_fd(int fd, FdWatch& watch) {
  return g_unix_fd_add(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) -> gboolean {
        static_cast<FdWatch*>(data)->on_input();
        return G_SOURCE_CONTINUE;
      },
      &watch);
}

// A scratch folder that goes with the process's side of the run.
struct RemoveFolder {
  std::filesystem::path path;
  ~RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

int run_peers(std::size_t peer_count, std::size_t rulings, int from_relay, int to_relay) {
  const auto fail = [&](const std::string& why) {
    write_line(to_relay, "error " + why);
    return 2;
  };
  const auto folder = scratch_folder("varnel-relay-bench-peers-");
  if (!folder) return fail("no scratch folder for the peers");
  const RemoveFolder remove_folder{*folder};

  Load load;
  load.rulings = rulings;
  load.sent_at.resize(rulings);
  load.payloads.reserve(rulings);
  for (std::size_t seq = 0; seq < rulings; ++seq) load.payloads.push_back(ruling_payload(seq, 's'));
  load.still_to_reach.assign(rulings, 0);
  load.delays_ms.reserve(rulings);
  std::vector<DeviceIdentity> identities;
  for (std::size_t i = 0; i < peer_count; ++i) {
    std::string error;
    auto identity = load_or_create_device_identity(*folder / std::to_string(i), error);
    if (!identity) return fail("no device identity: " + error);
    identities.push_back(std::move(*identity));
    Peer peer;
    if (i + 1 == peer_count) {
      peer.name = kViewerName;
      peer.role = venue::Role::Viewer;
      load.viewer = i;
    } else if (i + 2 == peer_count) {
      peer.name = kOperatorName;
      peer.role = venue::Role::ClockOperator;
      load.clock_operator = i;
    } else {
      peer.name = std::string(kStaffPrefix) + std::to_string(i + 1);
      peer.role = venue::Role::Staff;
      load.staff.push_back(i);
    }
    peer.got.assign(rulings, false);
    if (venue::may_read(peer.role, {venue::ChannelKind::Rulings, 0})) ++load.readers;
    load.peers.push_back(std::move(peer));
  }
  std::ranges::fill(load.still_to_reach, load.readers);

  // The relay hands out one join code at a time, each with a fresh token: "join <port>
  // <fingerprint> <token>". The next peer opens with it.
  Lines commands(from_relay);
  bool relay_gone = false;
  std::size_t opened = 0;
  std::string bad_command;
  const auto take_commands = [&] {
    if (!commands.fill()) relay_gone = true;
    while (auto line = commands.next()) {
      char fingerprint[80] = {}, token[48] = {};
      unsigned port = 0;
      if (opened >= peer_count || std::sscanf(line->c_str(), "join %u %70s %40s", &port, fingerprint, token) != 3) {
        bad_command = *line;
        continue;
      }
      venue::JoinCode code;
      code.form = venue::JoinForm::Qr;
      code.address = *venue::parse_address("127.0.0.1");
      code.port = static_cast<std::uint16_t>(port);
      const auto pinned = fingerprint_from_hex(fingerprint);
      const auto issued = bytes_from_hex(token, venue::kTokenBytes);
      if (!pinned || !issued || issued->size() != venue::kTokenBytes) {
        bad_command = *line;
        continue;
      }
      code.fingerprint = *pinned;
      std::ranges::copy(*issued, code.token.begin());
      const std::size_t i = opened++;
      Peer& peer = load.peers[i];
      peer.link = std::make_unique<VenueLink>(
          identities[i], code, peer.name, [&load, i](Bytes frame) { load.on_frame(i, frame); },
          [&load, i](VenueLinkState state, const std::string& reason) {
            load.peers[i].state = state;
            load.peers[i].reason = reason;
          });
      peer.link->open(true);
    }
  };
  FdWatch watch{take_commands};
  const guint command_source = watch_fd(from_relay, watch);

  // Joining: every peer open and told its role.
  const auto join_deadline = Clock::now() + std::chrono::seconds(60);
  const bool joined = run_until(
      [&] {
        return opened == peer_count && std::ranges::all_of(load.peers, [](const Peer& p) {
                 return p.state == VenueLinkState::Open && p.told_role;
               });
      },
      [&] {
        return relay_gone || !bad_command.empty() || Clock::now() > join_deadline ||
               std::ranges::any_of(load.peers, [](const Peer& p) {
                 return p.link && (p.state == VenueLinkState::Closed || p.state == VenueLinkState::Refused);
               });
      });
  g_source_remove(command_source);
  if (!joined) {
    for (const Peer& p : load.peers) {
      if (p.link && p.state != VenueLinkState::Open) return fail(p.name + " did not join: " + p.reason);
    }
    if (!bad_command.empty()) return fail("a join line not understood: " + bad_command);
    return fail(relay_gone ? "the relay's process ended" : "the peers did not all join within 60 s");
  }

  // The load.
  write_line(to_relay, "start");
  const rusage cpu_before = usage_now();
  const Clock::time_point started = Clock::now();
  load.last_progress = started;
  const bool finished = run_until(
      [&] {
        load.send_more();
        return load.all_in();
      },
      [&] {
        return Clock::now() - load.last_progress > kStall ||
               std::ranges::any_of(load.peers, [](const Peer& p) { return p.state != VenueLinkState::Open; });
      });
  const Clock::time_point ended = Clock::now();
  const rusage cpu_after = usage_now();
  write_line(to_relay, "done");

  // Anything that still comes after the last expected frame is wrong too: a short look.
  const auto settle = Clock::now() + std::chrono::milliseconds(200);
  run_until([&] { return Clock::now() > settle; }, [] { return false; });

  std::ranges::sort(load.delays_ms);
  const double wall_s = std::chrono::duration<double>(ended - started).count();
  std::size_t deliveries = 0, wrong = 0, missing = 0;
  for (const Peer& p : load.peers) {
    deliveries += p.rulings + p.clock_updates + p.answers;
    wrong += p.wrong;
    const std::size_t want = venue::may_read(p.role, {venue::ChannelKind::Rulings, 0}) ? load.sent : 0;
    missing += want - std::min(want, p.rulings) + (load.clock_sent - std::min(load.clock_sent, p.clock_updates)) +
               (p.pings - std::min(p.pings, p.answers));
  }
  const auto report = [&](const char* key, const std::string& value) {
    write_line(to_relay, std::string(key) + " " + value);
  };
  char text[256];
  std::snprintf(text, sizeof text, "%.6f", wall_s);
  report("wall", text);
  std::snprintf(text, sizeof text, "%.6f", cpu_seconds(cpu_after) - cpu_seconds(cpu_before));
  report("peers-cpu", text);
  if (!load.delays_ms.empty()) {
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f", load.delays_ms[load.delays_ms.size() / 2],
                  load.delays_ms[load.delays_ms.size() * 99 / 100], load.delays_ms.back());
    report("delay", text);
  }
  report("readers", std::to_string(load.readers));
  report("sent",
         std::to_string(load.sent) + " " + std::to_string(load.clock_sent) + " " + std::to_string(load.viewer_writes));
  report("deliveries", std::to_string(deliveries));
  for (const Peer& p : load.peers) {
    std::snprintf(text, sizeof text, "%s|%s|%zu|%zu|%zu|%zu|%zu", p.name.c_str(), venue::role_name(p.role), p.rulings,
                  p.clock_updates, p.pings, p.answers, p.wrong);
    report("peer", text);
  }
  report("missing", std::to_string(missing));
  report("finished", finished ? "yes" : "no");
  report("wrong", std::to_string(wrong));
  for (auto& p : load.peers) p.link.reset();
  return missing == 0 && wrong == 0 && finished ? 0 : 1;
}

// --- the relay's process --------------------------------------------------------------------

std::optional<venue::Role> role_by_name(std::string_view name) {
  if (name == kViewerName) return venue::Role::Viewer;
  if (name == kOperatorName) return venue::Role::ClockOperator;
  if (name.starts_with(kStaffPrefix)) return venue::Role::Staff;
  return std::nullopt;
}

struct Hub {
  std::size_t rulings = 0;
  std::size_t clock = 0;
  std::size_t other = 0;
};

int run_relay(std::size_t peer_count, std::size_t rulings, int to_peers, int from_peers) {
  const auto folder = scratch_folder("varnel-relay-bench-relay-");
  if (!folder) return 2;
  const RemoveFolder remove_folder{*folder};
  std::string error;
  const auto identity = load_or_create_device_identity(*folder, error);
  if (!identity) {
    std::fprintf(stderr, "no device identity for the relay: %s\n", error.c_str());
    return 2;
  }

  Hub hub;
  // The hub's page: counts what reaches it.
  VenueRelay relay(
      *identity, {},
      [&](venue::ConnectionId, Bytes frame) {
        const venue::FrameResult parsed = venue::parse_frame(frame);
        if (parsed.ok() && parsed.frame.channel.kind == venue::ChannelKind::Rulings) {
          ++hub.rulings;
        } else if (parsed.ok() && parsed.frame.channel.kind == venue::ChannelKind::Clock) {
          ++hub.clock;
        } else {
          ++hub.other;
        }
      },
      nullptr);
  const std::uint16_t port = relay.listen(0, true, error);
  if (port == 0) {
    std::fprintf(stderr, "the relay could not listen: %s\n", error.c_str());
    return 2;
  }

  const std::string fingerprint = hex_text(identity->fingerprint);
  std::size_t approved = 0;
  const auto hand_out_code = [&] {
    const venue::JoinToken token = relay.session().issue_token(venue_wall_clock_ms());
    write_line(to_peers, "join " + std::to_string(port) + " " + fingerprint + " " + hex_text(token));
  };
  hand_out_code();

  Lines reports(from_peers);
  bool peers_gone = false;
  bool started = false, done = false;
  rusage cpu_before{}, cpu_after{};
  Memory memory_before, memory_after;
  Clock::time_point t_start, t_done;
  std::map<std::string, std::string> figures;
  std::vector<std::string> peer_lines;
  std::string peers_error;
  FdWatch watch{[&] {
    if (!reports.fill()) peers_gone = true;
    while (auto line = reports.next()) {
      if (*line == "start") {
        started = true;
        t_start = Clock::now();
        memory_before = memory_now();
        cpu_before = usage_now();
      } else if (*line == "done") {
        cpu_after = usage_now();
        memory_after = memory_now();
        t_done = Clock::now();
        done = true;
      } else if (line->starts_with("error ")) {
        peers_error = line->substr(6);
      } else if (line->starts_with("peer ")) {
        peer_lines.push_back(line->substr(5));
      } else if (const auto space = line->find(' '); space != std::string::npos) {
        figures[line->substr(0, space)] = line->substr(space + 1);
      }
    }
  }};
  const guint report_source = watch_fd(from_peers, watch);

  // Approves each device as it waits, by the role its name gives, then hands out the next code;
  // runs the relay until the peers' process has reported and ended.
  run_until([&] { return peers_gone; },
            [&] {
              for (const venue::Device& device : relay.session().waiting()) {
                const auto role = role_by_name(device.name);
                if (!role) continue;
                relay.approve(device.fingerprint, *role);
                if (++approved < peer_count) hand_out_code();
              }
              return false;
            });
  g_source_remove(report_source);

  if (!peers_error.empty() || !started || !done) {
    std::fprintf(stderr, "venue relay bench: %s\n",
                 !peers_error.empty() ? peers_error.c_str() : "the peers' process ended before the load was done");
    return 2;
  }

  // The relay's own process over the load, from the peers' start line to their done line.
  const double relay_wall_s = std::chrono::duration<double>(t_done - t_start).count();
  const double relay_cpu_s = cpu_seconds(cpu_after) - cpu_seconds(cpu_before);
  const double user_s = static_cast<double>(cpu_after.ru_utime.tv_sec - cpu_before.ru_utime.tv_sec) +
                        static_cast<double>(cpu_after.ru_utime.tv_usec - cpu_before.ru_utime.tv_usec) / 1e6;
  const double wall_s = std::strtod(figures["wall"].c_str(), nullptr);
  std::size_t sent = 0, clock_sent = 0, viewer_writes = 0, readers = 0, deliveries = 0, missing = 0, wrong = 0;
  std::sscanf(figures["sent"].c_str(), "%zu %zu %zu", &sent, &clock_sent, &viewer_writes);
  readers = std::strtoull(figures["readers"].c_str(), nullptr, 10);
  deliveries = std::strtoull(figures["deliveries"].c_str(), nullptr, 10);
  missing = std::strtoull(figures["missing"].c_str(), nullptr, 10);
  wrong = std::strtoull(figures["wrong"].c_str(), nullptr, 10);
  double median = 0, p99 = 0, worst = 0;
  std::sscanf(figures["delay"].c_str(), "%lf %lf %lf", &median, &p99, &worst);

  const venue::VenueSession& session = relay.session();
  const std::uint64_t dropped_role = session.dropped(venue::DropReason::Role);
  const std::uint64_t dropped_other = session.dropped(venue::DropReason::Malformed) +
                                      session.dropped(venue::DropReason::Unapproved) +
                                      session.dropped(venue::DropReason::UnknownConnection);
  // The relay must have dropped the viewer's writes, and those alone.
  if (dropped_role != viewer_writes) ++wrong;
  if (hub.rulings != sent || hub.clock != clock_sent || hub.other != 0) ++wrong;

  std::printf(
      "venue relay under load: %zu peers (%zu staff, 1 clock operator, 1 viewer), %zu ruling updates of 300-600 "
      "bytes\n",
      peer_count, peer_count - 2, rulings);
  std::printf("  method: the peers run in a child process; the relay's figures are its own process's\n");
  std::printf("  wall time              %.3f s (relay process %.3f s)\n", wall_s, relay_wall_s);
  std::printf("  relay CPU              %.3f s (user %.3f, system %.3f): %.0f %% of one core\n", relay_cpu_s, user_s,
              relay_cpu_s - user_s, relay_wall_s > 0 ? 100 * relay_cpu_s / relay_wall_s : 0.0);
  std::printf("  peers' CPU (child)     %.3f s\n", std::strtod(figures["peers-cpu"].c_str(), nullptr));
  std::printf("  relay RSS              peak %.1f MiB; %.1f -> %.1f MiB over the load (%+.1f)\n",
              mib(memory_after.peak), mib(memory_before.rss), mib(memory_after.rss),
              mib(memory_after.rss - memory_before.rss));
  if (wall_s > 0) {
    std::printf("  throughput             %.0f ruling updates/s in, %.0f frames/s out\n",
                static_cast<double>(sent) / wall_s, static_cast<double>(deliveries) / wall_s);
  }
  std::printf("  delivery delay         median %.2f ms, 99th %.2f ms, worst %.2f ms (send -> all %zu readers)\n",
              median, p99, worst, readers);
  std::printf("  hub                    %zu ruling updates, %zu clock changes, %zu other\n", hub.rulings, hub.clock,
              hub.other);
  std::printf("  dropped by the relay   role %" PRIu64 " (the viewer wrote %zu rulings), other %" PRIu64 "\n",
              dropped_role, viewer_writes, dropped_other);
  std::printf("  %-16s %-15s %8s %6s %11s %6s\n", "peer", "role", "rulings", "clock", "pings/ans.", "wrong");
  for (const std::string& line : peer_lines) {
    char name[80] = {}, role[40] = {};
    std::size_t got = 0, clock_changes = 0, pings = 0, answers = 0, bad = 0;
    if (std::sscanf(line.c_str(), "%79[^|]|%39[^|]|%zu|%zu|%zu|%zu|%zu", name, role, &got, &clock_changes, &pings,
                    &answers, &bad) == 7) {
      std::printf("  %-16s %-15s %8zu %6zu %5zu/%-5zu %6zu\n", name, role, got, clock_changes, pings, answers, bad);
    }
  }
  const bool finished = figures["finished"] == "yes";
  const bool ok = finished && missing == 0 && wrong == 0;
  std::printf("  result                 %s (missing %zu, wrong %zu%s)\n", ok ? "all delivered" : "FAILED", missing,
              wrong, finished ? "" : "; stopped after 30 s without progress");
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  const auto peers = count_from_environment("PEERS", 10, 3, 200);
  const auto rulings = count_from_environment("RULINGS", 5000, 1, 9'999'999);
  if (!peers || !rulings) return 2;

  // A write to a process that has ended fails instead of ending this one; the other side's end
  // shows as the end of its pipe.
  signal(SIGPIPE, SIG_IGN);
  // Both pipes and the fork come before GLib or TLS start in either process.
  int down[2], up[2];
  if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
    std::perror("pipe");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    close(down[1]);
    close(up[0]);
    const int code = run_peers(*peers, *rulings, down[0], up[1]);
    std::fflush(nullptr);
    _exit(code);
  }
  close(down[0]);
  close(up[1]);
  const int code = run_relay(*peers, *rulings, down[1], up[0]);
  // The peers see the relay's end of the pipe close and stop; none is left behind.
  close(down[1]);
  waitpid(child, nullptr, 0);
  return code;
}
