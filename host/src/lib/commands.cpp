/*
 * Carries out the calls the page makes by name. find_command looks a name up in one constant
 * table, which ties it to a capability group and a handler; the handler checks the JSON arguments,
 * then either answers through its Reply or hands the Reply on to the services, which do the
 * platform's work. Handlers keep no state of their own: what they need comes from the
 * CommandContext. Helpers that take the Reply by reference have already answered when they report
 * failure, so their caller must simply return. A compile-time check holds the table against the
 * commands declared in commands.json.
 */
#include "commands.hpp"

#include <sodium.h>

#include <algorithm>

#include "file_kinds.hpp"
#include "url_policy.hpp"
#include "venue/venue_identity.hpp"

namespace varnel {

namespace {
// Counted in bytes, not characters: Japanese text at three bytes a character in UTF-8 reaches this
// after 1365 characters.
constexpr size_t kMaxTextField = 4 * 1024;
using json = nlohmann::json;

// A missing key and a value of another type both give null, so callers refuse them with one
// message. The pointer leads into args and lives only as long as they do.
const json* string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? &*it : nullptr;
}

// Present and not null.
const json* given(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && !it->is_null() ? &*it : nullptr;
}

// The update the page names, if any: a name that is not text names no offered update.
bool offered_version(const json& args, std::optional<std::string>& version, Reply& reply) {
  // Absent or null leaves version empty and still succeeds, so the services see that the page
  // named no version. False means the reply has been used.
  if (const json* v = given(args, "version")) {
    if (!v->is_string()) {
      reply.fail("no such update was offered");
      return false;
    }
    version = v->get<std::string>();
  }
  return true;
}

// opener
void open_url(CommandContext& c, const json& args, Reply reply) {
  const auto* url = string_arg(args, "url");
  if (!url) return reply.fail("open_url needs a string url");
  // A null "with" passes as if it were absent; any other value is refused rather than ignored, so
  // the page is not led to think its choice of program was honoured.
  if (given(args, "with")) return reply.fail("open_url opens with the default handler only");
  // url_refusal returns the reason as text, and an empty reason lets the URL through. This check
  // has to stay ahead of the services call, which receives the URL unchanged.
  if (const auto refusal = url_refusal(url->get_ref<const std::string&>()); !refusal.empty()) {
    return reply.fail("refused url: " + refusal);
  }
  c.services.open_url(url->get<std::string>(), std::move(reply));
}

// notifications
void permission_granted(CommandContext&, const json&, Reply reply) { reply.ok(true); }
// Both permission commands answer at once with a fixed yes; the user is not asked.
void request_permission(CommandContext&, const json&, Reply reply) { reply.ok("granted"); }
void notify(CommandContext& c, const json& args, Reply reply) {
  const auto* title = string_arg(args, "title");
  if (!title) return reply.fail("notify needs a string title");
  NotificationRequest n{title->get<std::string>(), {}, false};
  if (const json* body = given(args, "body")) {
    if (!body->is_string()) return reply.fail("notify body must be a string");
    n.body = body->get<std::string>();
  }
  // Any string turns the sound on, even an empty one. Which sound was named is dropped, since the
  // request carries only a flag.
  if (const json* sound = given(args, "sound")) {
    if (!sound->is_string()) return reply.fail("notify sound must be a string");
    n.sound = true;
  }
  if (n.title.size() > kMaxTextField || n.body.size() > kMaxTextField) return reply.fail("notification too long");
  // The desktop would cut the text at a NUL without a word.
  if (n.title.find('\0') != std::string::npos || n.body.find('\0') != std::string::npos) {
    return reply.fail("notification text contains a NUL character");
  }
  c.services.notify(n, std::move(reply));
}

// process
void exit_program(CommandContext& c, const json& args, Reply reply) {
  int code = 0;
  if (const json* given_code = given(args, "code")) {
    // The range is tested on a long long before the value is narrowed to int, so a large number
    // cannot wrap into the allowed range. 256, -1 and 1.0 are all refused, the last because it is
    // stored as a floating-point number.
    if (!given_code->is_number_integer() || given_code->get<long long>() < 0 || given_code->get<long long>() > 255) {
      return reply.fail("exit code must be an integer from 0 to 255");
    }
    code = given_code->get<int>();
  }
  if (c.services.ending()) return reply.fail("the program is already ending");
  // The answer goes out before the exit starts; the other way round, the program could be ending
  // before the page heard anything.
  reply.ok(nullptr);
  c.services.exit(code);
}
void restart_program(CommandContext& c, const json&, Reply reply) {
  if (c.services.ending()) return reply.fail("the program is already ending");
  // Unlike exit, nothing is answered here: the Reply travels with the request, so the services
  // settle the outcome.
  c.services.restart(std::move(reply));
}

// updater
void update_check(CommandContext& c, const json&, Reply reply) { c.services.update_check(std::move(reply)); }
template <bool then_install>
void update_download(CommandContext& c, const json& args, Reply reply) {
  // The template flag lets one body serve both download commands. The table holds plain handlers
  // with one fixed signature, so the difference has to be settled at compile time instead of
  // passed as an argument.
  std::optional<std::string> version;
  if (offered_version(args, version, reply)) c.services.update_download(version, then_install, std::move(reply));
}
void update_install(CommandContext& c, const json& args, Reply reply) {
  std::optional<std::string> version;
  if (offered_version(args, version, reply)) c.services.update_install(version, std::move(reply));
}

// window-state
void save_state(CommandContext& c, const json&, Reply reply) {
  // Both branches are calls made for their effect, so exactly one answer is sent, chosen by
  // whether the services succeeded.
  c.services.save_window_state() ? reply.ok(nullptr) : reply.fail("window state not saved");
}
void restore_state(CommandContext& c, const json&, Reply reply) {
  c.services.restore_window_state() ? reply.ok(nullptr) : reply.fail("no saved window state");
}
void state_filename(CommandContext& c, const json&, Reply reply) { reply.ok(c.services.window_state_path()); }
void set_fullscreen(CommandContext& c, const json& args, Reply reply) {
  auto on = args.find("fullscreen");
  // Strictly a JSON boolean: 1, "true" and null are refused, and no default is assumed for a
  // missing value.
  if (on == args.end() || !on->is_boolean()) return reply.fail("set_fullscreen needs a boolean fullscreen");
  c.services.set_fullscreen(on->get<bool>()) ? reply.ok(nullptr) : reply.fail("full screen not offered");
}

// host-basics
void app_name(CommandContext& c, const json&, Reply reply) { reply.ok(c.config.identity.product_name); }
void app_version(CommandContext& c, const json&, Reply reply) { reply.ok(c.config.identity.version); }
void app_identifier(CommandContext& c, const json&, Reply reply) { reply.ok(c.config.identity.identifier); }

// One window fact; null before the window exists.
template <WindowFact wanted, json (*fact)(const WindowFacts&)>
void window_fact(CommandContext& c, const json&, Reply reply) {
  // The services are told which single fact is wanted, and the paired function should read only
  // the fields belonging to it. A new window command needs both template arguments to agree.
  const auto facts = c.services.window_facts(wanted);
  reply.ok(facts ? fact(*facts) : json(nullptr));
}
json title(const WindowFacts& w) { return w.title; }
// A braced list of pairs that each start with a string becomes a JSON object, so the page gets
// {"width":…,"height":…} and not nested arrays.
json inner_size(const WindowFacts& w) { return {{"width", w.width}, {"height", w.height}}; }
json outer_position(const WindowFacts& w) { return {{"x", w.x}, {"y", w.y}}; }
json maximized(const WindowFacts& w) { return w.maximized; }
json fullscreen(const WindowFacts& w) { return w.fullscreen; }
json visible(const WindowFacts& w) { return w.visible; }
json decorated(const WindowFacts& w) { return w.decorated; }
json scale_factor(const WindowFacts& w) { return w.scale_factor; }
json theme(const WindowFacts& w) { return w.dark ? "dark" : "light"; }

void emit(CommandContext& c, const json& args, Reply reply) {
  const auto* name = string_arg(args, "event");
  // The name must be 1 to 128 bytes long. Missing, non-text, empty and overlong names share one
  // refusal.
  if (!name || name->get_ref<const std::string&>().empty() || name->get_ref<const std::string&>().size() > 128) {
    return reply.fail("emit needs an event name");
  }
  // A missing payload is passed on as null. value() throws on anything but an object, yet finding
  // the event name above has already shown that args is one.
  c.services.on_event(name->get<std::string>(), args.value("payload", json()));
  reply.ok(nullptr);
}
template <bool held>
void wake_lock(CommandContext& c, const json&, Reply reply) {
  // The flag is fixed by the table entry: acquire passes true and release false, and any arguments
  // from the page are ignored.
  c.services.wake_lock(held, std::move(reply));
}

// hall-window: the second window with the round clock, for a projector.
void open_hall(CommandContext& c, const json&, Reply reply) { c.services.open_hall(std::move(reply)); }
void close_hall(CommandContext& c, const json&, Reply reply) { c.services.close_hall(std::move(reply)); }

// files: the system's save and open dialogs. The page names a kind and a file name, never a path.
std::optional<FileKindInfo> kind_arg(const json& args, Reply& reply) {
  const auto* type = string_arg(args, "type");
  // No type, a type that is not text and an unknown type all end as an empty kind, and the refusal
  // is sent here.
  auto kind = type ? file_kind(type->get_ref<const std::string&>()) : std::nullopt;
  if (!kind) reply.fail("the file type must be one of csv, json, text");
  return kind;
}
void save_file(CommandContext& c, const json& args, Reply reply) {
  const auto kind = kind_arg(args, reply);
  if (!kind) return;
  const auto* name = string_arg(args, "name");
  if (!name) return reply.fail("save needs a string name");
  const auto* text = string_arg(args, "text");
  if (!text) return reply.fail("save needs the file's text");
  // The same limit applies when a chosen file is read, so a text too large to be opened again is
  // not saved in the first place.
  if (text->get_ref<const std::string&>().size() > kMaxFileBytes) return reply.fail("the file is too large to save");
  // The type, name and text are known to be present by now, so a count of three means there is
  // nothing else. A call with an added "path" is refused instead of having it silently ignored.
  if (args.size() != 3) return reply.fail("save takes only a name, a type and the text");
  // The page's name is only a suggestion: it goes through suggested_file_name together with the
  // kind before the services see it.
  c.services.save_file(*kind, suggested_file_name(name->get_ref<const std::string&>(), *kind), text->get<std::string>(),
                       std::move(reply));
}
void open_file(CommandContext& c, const json& args, Reply reply) {
  const auto kind = kind_arg(args, reply);
  if (!kind) return;
  if (args.size() != 1) return reply.fail("open takes only a type: the user chooses the file");
  c.services.open_file(*kind, std::move(reply));
}

// venue: the staff laptops' shared clock and records. Devices are named by their certificates'
// SHA-256 as 64 hexadecimal digits, frames travel as base64.
std::optional<venue::Fingerprint> fingerprint_arg(const json& args, Reply& reply) {
  const auto* text = string_arg(args, "device");
  // Missing, non-text and malformed values take the same path, and the refusal is sent here, so
  // callers only test for an empty result.
  auto fingerprint = text ? fingerprint_from_hex(text->get_ref<const std::string&>()) : std::nullopt;
  if (!fingerprint) reply.fail("the device must be a certificate's SHA-256 in 64 hexadecimal digits");
  return fingerprint;
}
void venue_host(CommandContext& c, const json&, Reply reply) { c.services.venue_host(std::move(reply)); }
void venue_stop(CommandContext& c, const json&, Reply reply) { c.services.venue_stop(std::move(reply)); }
void venue_devices(CommandContext& c, const json&, Reply reply) { c.services.venue_devices(std::move(reply)); }
void venue_approve(CommandContext& c, const json& args, Reply reply) {
  const auto device = fingerprint_arg(args, reply);
  if (!device) return;
  const auto* name = string_arg(args, "role");
  // approvable_role decides which names may be granted; a role outside its set gives nothing and
  // the device is not approved.
  const auto role = name ? venue::approvable_role(name->get_ref<const std::string&>()) : std::nullopt;
  if (!role) return reply.fail("the role must be viewer, staff or clock-operator");
  c.services.venue_approve(*device, *role, std::move(reply));
}
void venue_revoke(CommandContext& c, const json& args, Reply reply) {
  const auto device = fingerprint_arg(args, reply);
  if (device) c.services.venue_revoke(*device, std::move(reply));
}
void venue_join(CommandContext& c, const json& args, Reply reply) {
  const auto* code = string_arg(args, "code");
  // The length is bounded before parsing, so the parser never sees more than 512 bytes.
  if (!code || code->get_ref<const std::string&>().size() > 512) return reply.fail("join needs the code's text");
  const auto parsed = venue::parse_join_code(code->get_ref<const std::string&>());
  if (!parsed.ok()) return reply.fail(std::string("join code refused: ") + venue::join_code_error_name(parsed.error));
  c.services.venue_join(parsed.code, std::move(reply));
}
void venue_leave(CommandContext& c, const json&, Reply reply) { c.services.venue_leave(std::move(reply)); }
void venue_nearby(CommandContext& c, const json&, Reply reply) { c.services.venue_nearby(std::move(reply)); }
void venue_send(CommandContext& c, const json& args, Reply reply) {
  const auto* text = string_arg(args, "frame");
  if (!text) return reply.fail("send needs a frame in base64, at most 4 MiB");
  const std::string& base64 = text->get_ref<const std::string&>();
  // Four base64 characters carry three bytes, and the extra three cover a remainder lost by the
  // integer division: 10 characters reserve 2 * 3 + 3 = 9 bytes. The buffer is thus never smaller
  // than the decoded data.
  std::vector<std::uint8_t> frame(base64.size() / 4 * 3 + 3);
  size_t size = 0;
  // Decoding is strict. With no characters to ignore and no end pointer, libsodium fails on line
  // breaks, spaces or trailing text, and this variant wants the standard alphabet with its
  // padding. The size limit applies to the decoded bytes, not to the text.
  if (base64.empty() ||
      sodium_base642bin(frame.data(), frame.size(), base64.c_str(), base64.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      size == 0 || size > venue::kMaxFrameBytes) {
    return reply.fail("send needs a frame in base64, at most 4 MiB");
  }
  // The buffer was reserved generously; without this cut the frame would go out with zero bytes at
  // its end. "AAEC" reserves 6 bytes and decodes to 3.
  frame.resize(size);
  std::optional<venue::ConnectionId> to;
  if (const json* peer = given(args, "to")) {
    // Negative numbers, fractions and text fail the first test, so the conversion is exact. The
    // hub's own id is refused as a target. With no "to", the target stays empty and the services
    // see that none was named.
    if (!peer->is_number_unsigned() || peer->get<std::uint64_t>() == venue::kHub) {
      return reply.fail("to must name a peer's connection");
    }
    to = peer->get<std::uint64_t>();
  }
  c.services.venue_send(std::move(frame), to, std::move(reply));
}
void venue_receive(CommandContext& c, const json&, Reply reply) { c.services.venue_receive(std::move(reply)); }

using G = CapabilityGroup;
// Names must match commands.json exactly, group included, or the build stops. The trailing true is
// set just on file.save and venue.send, whose arguments carry a whole file or frame; elsewhere
// that field keeps its default.
constexpr Command kCommands[] = {
    {"opener.open_url", G::Opener, open_url},
    {"notification.is_permission_granted", G::Notifications, permission_granted},
    {"notification.request_permission", G::Notifications, request_permission},
    {"notification.notify", G::Notifications, notify},
    {"process.exit", G::Process, exit_program},
    {"process.restart", G::Process, restart_program},
    {"updater.check", G::Updater, update_check},
    {"updater.download", G::Updater, update_download<false>},
    {"updater.install", G::Updater, update_install},
    {"updater.download_and_install", G::Updater, update_download<true>},
    {"window_state.save", G::WindowState, save_state},
    {"window_state.restore", G::WindowState, restore_state},
    {"window_state.filename", G::WindowState, state_filename},
    {"window_state.set_fullscreen", G::WindowState, set_fullscreen},
    {"app.name", G::HostBasics, app_name},
    {"app.version", G::HostBasics, app_version},
    {"app.identifier", G::HostBasics, app_identifier},
    {"window.title", G::HostBasics, window_fact<WindowFact::Title, title>},
    {"window.inner_size", G::HostBasics, window_fact<WindowFact::InnerSize, inner_size>},
    {"window.outer_position", G::HostBasics, window_fact<WindowFact::OuterPosition, outer_position>},
    {"window.is_maximized", G::HostBasics, window_fact<WindowFact::Maximized, maximized>},
    {"window.is_fullscreen", G::HostBasics, window_fact<WindowFact::Fullscreen, fullscreen>},
    {"window.is_visible", G::HostBasics, window_fact<WindowFact::Visible, visible>},
    {"window.is_decorated", G::HostBasics, window_fact<WindowFact::Decorated, decorated>},
    {"window.scale_factor", G::HostBasics, window_fact<WindowFact::ScaleFactor, scale_factor>},
    {"window.theme", G::HostBasics, window_fact<WindowFact::Theme, theme>},
    {"event.emit", G::HostBasics, emit},
    {"wake_lock.acquire", G::HostBasics, wake_lock<true>},
    {"wake_lock.release", G::HostBasics, wake_lock<false>},
    {"hall.open", G::HallWindow, open_hall},
    {"hall.close", G::HallWindow, close_hall},
    {"file.save", G::Files, save_file, true},
    {"file.open", G::Files, open_file},
    {"venue.host", G::Venue, venue_host},
    {"venue.stop", G::Venue, venue_stop},
    {"venue.devices", G::Venue, venue_devices},
    {"venue.approve", G::Venue, venue_approve},
    {"venue.revoke", G::Venue, venue_revoke},
    {"venue.join", G::Venue, venue_join},
    {"venue.leave", G::Venue, venue_leave},
    {"venue.send", G::Venue, venue_send, true},
    {"venue.receive", G::Venue, venue_receive},
    {"venue.nearby", G::Venue, venue_nearby},
};

// commands.json, as CMake wrote it out: the interface calls exactly these.
struct Declared {
  std::string_view name;
  CapabilityGroup group;
};
// The included text supplies the initializers, so it must expand to a list of name and group
// pairs.
constexpr Declared kDeclared[] = {
#include "commands.inc"
};

// The build fails when commands.json and the table disagree: a command the page would call
// with no handler, or a handler the page was never told of.
constexpr bool table_matches_declared() {
  if (std::size(kCommands) != std::size(kDeclared)) return false;
  for (const auto& d : kDeclared) {
    int found = 0;
    // Adds one for each full match. A command listed twice gives 2 and one filed under another
    // group gives 0; both fail, as does a null handler.
    for (const auto& c : kCommands) found += c.name == d.name && c.group == d.group && c.handler != nullptr;
    if (found != 1) return false;
  }
  return true;
}
static_assert(table_matches_declared(), "commands.json and the command table must name the same commands");

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it, and pointers into
// it, for the whole run.
std::span<const Command> command_table() { return kCommands; }

// Exact, case-sensitive match by linear search; null means there is no such command, and the
// caller must test for it.
const Command* find_command(std::string_view name) {
  const auto* it =
      std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : it;
}

}  // namespace varnel
