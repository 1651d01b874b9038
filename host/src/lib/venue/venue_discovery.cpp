#include "venue_discovery.hpp"

#include <algorithm>

#include "venue_identity.hpp"

namespace varnel::venue {
namespace {

constexpr std::string_view kVersionKey = "v";
constexpr std::string_view kFingerprintKey = "fp";

// The value of the first item with `key`; an item without "=" is a key with no value.
std::optional<std::string_view> txt_value(std::span<const std::string> txt, std::string_view key) {
  for (const auto& item : txt) {
    const std::string_view text = item;
    const auto equals = text.find('=');
    const auto name = text.substr(0, equals);
    if (name.size() != key.size() || !std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      continue;
    }
    if (equals == std::string_view::npos) return std::string_view{};
    return text.substr(equals + 1);
  }
  return std::nullopt;
}

bool same_relay(const FoundSession& a, const FoundSession& b) {
  return a.fingerprint == b.fingerprint && a.address == b.address && a.port == b.port;
}

}  // namespace

std::vector<std::string> advert_txt(const Fingerprint& relay) {
  return {std::string(kVersionKey) + "=" + std::to_string(kAdvertVersion),
          std::string(kFingerprintKey) + "=" + hex_text(relay)};
}

std::optional<FoundSession> read_advert(std::string_view name, const IpAddress& address, std::uint16_t port,
                                        std::span<const std::string> txt) noexcept {
  try {
    if (port == 0 || !relay_address_usable(address)) return std::nullopt;
    if (txt_value(txt, kVersionKey) != std::to_string(kAdvertVersion)) return std::nullopt;
    const auto fingerprint_hex = txt_value(txt, kFingerprintKey);
    const auto fingerprint = fingerprint_hex ? fingerprint_from_hex(*fingerprint_hex) : std::nullopt;
    if (!fingerprint) return std::nullopt;
    return FoundSession{std::string(name), address, port, *fingerprint};
  } catch (...) {
    return std::nullopt;  // out of memory for a name: the advert is skipped
  }
}

bool FoundSessions::add(int network, FoundSession session) {
  const auto at = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.network == network && e.session.name == session.name; });
  if (at != entries_.end()) {
    if (at->session == session) return false;
    at->session = std::move(session);
    return true;
  }
  entries_.push_back({network, std::move(session)});
  return true;
}

bool FoundSessions::remove(int network, std::string_view name) {
  return std::erase_if(entries_, [&](const Entry& e) { return e.network == network && e.session.name == name; }) > 0;
}

std::vector<FoundSession> FoundSessions::list() const {
  std::vector<FoundSession> out;
  for (const auto& e : entries_) {
    if (std::none_of(out.begin(), out.end(), [&](const FoundSession& s) { return same_relay(s, e.session); })) {
      out.push_back(e.session);
    }
  }
  return out;
}

std::optional<FoundSession> FoundSessions::relay_for(const JoinCode& code) const {
  std::optional<FoundSession> other;
  for (const auto& e : entries_) {
    if (!fingerprint_matches(code, e.session.fingerprint)) continue;
    if (e.session.address == code.address && e.session.port == code.port) return e.session;
    if (!other) other = e.session;
  }
  return other;
}

}  // namespace varnel::venue
