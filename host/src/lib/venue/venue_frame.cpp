#include "venue/venue_frame.hpp"

#include <cmath>

#include "venue/venue_lib0.hpp"

namespace varnel::venue {
namespace {
constexpr std::string_view kClockName = "clock";
constexpr std::string_view kRulingsName = "rulings";
constexpr std::string_view kMatchLogPrefix = "match-log/";

FrameResult fail(FrameError error) noexcept {
  FrameResult result;
  result.error = error;
  return result;
}

FrameError error_of(ReadStatus status) noexcept {
  switch (status) {
    case ReadStatus::Ok:
      return FrameError::None;
    case ReadStatus::End:
      return FrameError::Truncated;
    case ReadStatus::Invalid:
      return FrameError::BadVarUint;
  }
  return FrameError::BadVarUint;
}
}  // namespace

std::optional<Channel> parse_channel(std::string_view name) noexcept {
  if (name == kClockName) return Channel{ChannelKind::Clock, 0};
  if (name == kRulingsName) return Channel{ChannelKind::Rulings, 0};
  if (!name.starts_with(kMatchLogPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kMatchLogPrefix.size());
  if (digits.empty() || digits.size() > 4 || digits.front() == '0') return std::nullopt;
  std::uint16_t table = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    table = static_cast<std::uint16_t>(table * 10 + (c - '0'));
  }
  return Channel{ChannelKind::MatchLog, table};
}

std::string channel_name(const Channel& channel) {
  switch (channel.kind) {
    case ChannelKind::Clock:
      return std::string(kClockName);
    case ChannelKind::Rulings:
      return std::string(kRulingsName);
    case ChannelKind::MatchLog:
      if (channel.table < 1 || channel.table > kMaxTable) return {};
      return std::string(kMatchLogPrefix) + std::to_string(channel.table);
  }
  return {};
}

FrameResult parse_frame(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return fail(FrameError::Empty);
  if (bytes.size() > kMaxFrameBytes) return fail(FrameError::TooLarge);
  Lib0Reader reader(bytes);

  const auto number = [&reader](std::uint64_t& out) { return error_of(reader.read_var_uint(out)); };
  const auto byte_array = [&reader](std::span<const std::uint8_t>& out) {
    return error_of(reader.read_var_bytes(out));
  };

  FrameResult result;
  Frame& frame = result.frame;
  std::span<const std::uint8_t> name;
  if (const FrameError e = byte_array(name); e != FrameError::None) return fail(e);
  const auto channel = parse_channel(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  if (!channel) return fail(FrameError::BadChannel);
  frame.channel = *channel;

  std::uint64_t type = 0;
  if (const FrameError e = number(type); e != FrameError::None) return fail(e);
  // The rest of the frame as the payload: for messages the relay does not know.
  const auto rest_as_payload = [&] {
    frame.kind = MessageKind::Unknown;
    frame.payload_offset = reader.position();
    frame.payload_size = reader.remaining();
    return result;
  };
  // A byte array that must end the frame.
  const auto final_array = [&](MessageKind kind) {
    std::span<const std::uint8_t> payload;
    if (const FrameError e = byte_array(payload); e != FrameError::None) return fail(e);
    if (!reader.at_end()) return fail(FrameError::TrailingBytes);
    frame.kind = kind;
    frame.payload_offset = static_cast<std::size_t>(payload.data() - bytes.data());
    frame.payload_size = payload.size();
    return result;
  };

  if (type == kMessageAwareness) return final_array(MessageKind::Awareness);
  if (type == kMessageSync) {
    std::uint64_t step = 0;
    if (const FrameError e = number(step); e != FrameError::None) return fail(e);
    if (step == kSyncStep1) return final_array(MessageKind::SyncStep1);
    if (step == kSyncStep2) return final_array(MessageKind::SyncStep2);
    if (step == kSyncUpdate) return final_array(MessageKind::SyncUpdate);
    return rest_as_payload();
  }
  if (type != kMessageClock) return rest_as_payload();

  std::uint64_t clock_type = 0;
  if (const FrameError e = number(clock_type); e != FrameError::None) return fail(e);
  if (clock_type != kClockPing && clock_type != kClockAnswer) return rest_as_payload();
  frame.payload_offset = reader.position();
  if (const FrameError e = number(frame.sequence); e != FrameError::None) return fail(e);
  if (reader.read_float64(frame.sent_ms) != ReadStatus::Ok) return fail(FrameError::Truncated);
  if (clock_type == kClockAnswer && reader.read_float64(frame.relay_ms) != ReadStatus::Ok)
    return fail(FrameError::Truncated);
  if (!reader.at_end()) return fail(FrameError::TrailingBytes);
  if (!std::isfinite(frame.sent_ms) || !std::isfinite(frame.relay_ms)) return fail(FrameError::BadClockMessage);
  frame.kind = clock_type == kClockPing ? MessageKind::ClockPing : MessageKind::ClockAnswer;
  frame.payload_size = reader.position() - frame.payload_offset;
  return result;
}

const char* frame_error_name(FrameError error) noexcept {
  switch (error) {
    case FrameError::None:
      return "none";
    case FrameError::Empty:
      return "empty";
    case FrameError::TooLarge:
      return "too-large";
    case FrameError::BadVarUint:
      return "bad-var-uint";
    case FrameError::Truncated:
      return "truncated";
    case FrameError::BadChannel:
      return "bad-channel";
    case FrameError::TrailingBytes:
      return "trailing-bytes";
    case FrameError::BadClockMessage:
      return "bad-clock-message";
  }
  return "unknown";
}

std::vector<std::uint8_t> sync_step1_empty(const Channel& channel) {
  std::vector<std::uint8_t> out;
  write_var_string(out, channel_name(channel));
  write_var_uint(out, kMessageSync);
  write_var_uint(out, kSyncStep1);
  // Y.encodeStateVector of a document with no clients: varUint(0). Not a zero-length array,
  // which Yjs cannot decode.
  static constexpr std::uint8_t kEmptyStateVector[] = {0};
  write_var_bytes(out, kEmptyStateVector);
  return out;
}

namespace {
std::vector<std::uint8_t> clock_message(std::uint64_t clock_type, std::uint64_t sequence, double sent_ms) {
  std::vector<std::uint8_t> out;
  write_var_string(out, kClockName);
  write_var_uint(out, kMessageClock);
  write_var_uint(out, clock_type);
  write_var_uint(out, sequence & kMaxVarUint);
  write_float64(out, sent_ms);
  return out;
}
}  // namespace

std::vector<std::uint8_t> clock_ping(std::uint64_t sequence, double sent_ms) {
  return clock_message(kClockPing, sequence, sent_ms);
}

std::vector<std::uint8_t> clock_answer(std::uint64_t sequence, double sent_ms, double relay_ms) {
  std::vector<std::uint8_t> out = clock_message(kClockAnswer, sequence, sent_ms);
  write_float64(out, relay_ms);
  return out;
}

std::vector<std::uint8_t> role_notice(std::string_view role) {
  std::vector<std::uint8_t> out;
  write_var_string(out, kClockName);
  write_var_uint(out, kMessageClock);
  write_var_uint(out, kClockRole);
  write_var_string(out, role);
  return out;
}

}  // namespace varnel::venue
