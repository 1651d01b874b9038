#pragma once
// This laptop's own certificate for the venue network: the relay presents it when this laptop
// hosts, and a joining laptop presents it so the host can approve the device once and know it
// again later. Made once, kept in the configuration folder; the key never leaves it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

using CertificateFingerprint = std::array<uint8_t, 32>;  // SHA-256 of the certificate's DER

struct DeviceIdentity {
  std::string certificate_pem;
  std::string private_key_pem;  // PKCS #8, unencrypted: the file is readable by its owner only
  CertificateFingerprint fingerprint{};
};

inline constexpr const char* kDeviceCertificateFile = "venue-device.crt";
inline constexpr const char* kDeviceKeyFile = "venue-device.key";

// Lower-case hex pairs joined by colons, as certificate tools print them.
std::string fingerprint_text(const CertificateFingerprint& fingerprint);
// Plain lower-case hex, as the page and the saved device list name a device.
std::string hex_text(std::span<const std::uint8_t> bytes);
// Hexadecimal digits (either case) of at most `max_bytes` bytes; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> bytes_from_hex(std::string_view text, std::size_t max_bytes);
// A whole SHA-256 in 64 hexadecimal digits (either case); nullopt for anything else.
std::optional<CertificateFingerprint> fingerprint_from_hex(std::string_view text);

// Reads the identity under `folder`; when it is missing, damaged, expired or its key does not
// match the certificate, makes a new one and writes both files (the key first, owner-only).
// nullopt with `error` set when nothing usable could be read or made.
std::optional<DeviceIdentity> load_or_create_device_identity(const std::filesystem::path& folder, std::string& error);

}  // namespace varnel
