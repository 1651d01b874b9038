#pragma once
// The relay's frames: one binary WebSocket message between a peer's host and the relay.
//
// Layout (lib0 encodings, see venue_lib0.hpp):
//
//   frame   := varString(channel) • message
//   channel := "clock" | "rulings" | "match-log/<table>"
//              <table>: 1 to 4 ASCII digits, no leading zero (tables 1 to 9999), so that
//              each table has exactly one channel name.
//   message := one y-protocols message, as its protocol document gives it
//              (github.com/yjs/y-protocols, PROTOCOL.md, "Sync protocol", "Awareness
//              protocol" and "Combining protocols"):
//     varUint(0) • varUint(0) • varByteArray(stateVector)   sync step 1
//     varUint(0) • varUint(1) • varByteArray(update)        sync step 2
//     varUint(0) • varUint(2) • varByteArray(update)        sync update
//     varUint(1) • varByteArray(awarenessUpdate)            awareness
//   or our own clock message, type 100, for the "clock" channel only (the parser reads it on
//   any channel; the role filter drops it elsewhere):
//     varUint(100) • varUint(0) • varUint(seq) • float64(sentMs)                   ping
//     varUint(100) • varUint(1) • varUint(seq) • float64(sentMs) • float64(relayMs) answer
//     varUint(100) • varUint(2) • varString(role)                                  role notice
//   The relay sends the role notice to a peer when it is admitted and when its role changes
//   ("viewer", "staff" or "clock-operator"), so that its page can keep a viewer's clock still;
//   a peer's own is dropped like any unknown message.
//   seq is the page's own counter; sentMs its send time on its own clock, echoed so that it needs
//   no table of pings in flight; relayMs the relay host's wall clock (milliseconds since
//   the Unix epoch) when it answered. The page takes offset = relayMs - (sentMs + receivedMs) / 2
//   (NTP's estimate with the two server times equal) and keeps the answer with the
//   shortest round trip. Both times must be finite.
//
// Awareness: PROTOCOL.md writes the awareness message as varUint(1) • awarenessUpdate(clients); the
// providers built on y-protocols (y-websocket's, for one) wrap the update in a byte array, and
// so does the page: encoding.writeVarUint8Array(encoder, encodeAwarenessUpdate(...)).
//
// Any other message type, or sync type, parses as MessageKind::Unknown (the role filter
// drops it): y-protocols' auth message (2) and providers' query-awareness (3) included.
// The payloads (state vectors, updates, awareness states) are opaque to the relay.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::venue {

// No frame is longer: a whole ruling log of a long event is far below it, and a connection
// that sends more is refused before anything is read. The relay's WebSocket limit is the same.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{4} * 1024 * 1024;

inline constexpr std::uint64_t kMessageSync = 0;
inline constexpr std::uint64_t kMessageAwareness = 1;
inline constexpr std::uint64_t kMessageClock = 100;
inline constexpr std::uint64_t kSyncStep1 = 0;
inline constexpr std::uint64_t kSyncStep2 = 1;
inline constexpr std::uint64_t kSyncUpdate = 2;
inline constexpr std::uint64_t kClockPing = 0;
inline constexpr std::uint64_t kClockAnswer = 1;
inline constexpr std::uint64_t kClockRole = 2;

enum class ChannelKind : std::uint8_t { Clock, Rulings, MatchLog };

struct Channel {
  ChannelKind kind = ChannelKind::Clock;
  std::uint16_t table = 0;  // 1 to 9999 for MatchLog, else 0
  friend bool operator==(const Channel&, const Channel&) = default;
};

inline constexpr std::uint16_t kMaxTable = 9999;

[[nodiscard]] std::optional<Channel> parse_channel(std::string_view name) noexcept;
// The channel's name as frames carry it; a MatchLog table outside 1..9999 has none ("").
[[nodiscard]] std::string channel_name(const Channel& channel);

enum class MessageKind : std::uint8_t { SyncStep1, SyncStep2, SyncUpdate, Awareness, ClockPing, ClockAnswer, Unknown };

// What a frame carries; the offsets are into the parsed buffer.
struct Frame {
  Channel channel;
  MessageKind kind = MessageKind::Unknown;
  // The payload: the byte array's contents for sync and awareness messages, the body after
  // the type(s) for clock and unknown messages.
  std::size_t payload_offset = 0;
  std::size_t payload_size = 0;
  // Clock messages only.
  std::uint64_t sequence = 0;
  double sent_ms = 0;
  double relay_ms = 0;  // answers only
};

enum class FrameError : std::uint8_t {
  None,
  Empty,
  TooLarge,        // over kMaxFrameBytes
  BadVarUint,      // longer than 8 bytes, past 53 bits, or with a redundant last group
  Truncated,       // a number or a length runs past the end
  BadChannel,      // not one of the channel names
  TrailingBytes,   // bytes after the message
  BadClockMessage  // a time that is not a finite number
};

struct FrameResult {
  Frame frame;
  FrameError error = FrameError::None;
  [[nodiscard]] bool ok() const noexcept { return error == FrameError::None; }
};

// Checks every length against the buffer; never reads outside it, never throws.
[[nodiscard]] FrameResult parse_frame(std::span<const std::uint8_t> bytes) noexcept;

[[nodiscard]] const char* frame_error_name(FrameError error) noexcept;

// The sync step 1 with an empty state vector (Yjs's encoding of "no clients": one zero byte)
// that the relay sends each newcomer: the newcomer answers with a step 2 of everything it
// holds, offline edits included.
// The channel must have a name (a MatchLog table from 1 to 9999).
[[nodiscard]] std::vector<std::uint8_t> sync_step1_empty(const Channel& channel);
// Sequence numbers past kMaxVarUint keep their low 53 bits. clock_ping is the page's message,
// here for tests and tools.
[[nodiscard]] std::vector<std::uint8_t> clock_ping(std::uint64_t sequence, double sent_ms);
[[nodiscard]] std::vector<std::uint8_t> clock_answer(std::uint64_t sequence, double sent_ms, double relay_ms);
[[nodiscard]] std::vector<std::uint8_t> role_notice(std::string_view role);

}  // namespace varnel::venue
