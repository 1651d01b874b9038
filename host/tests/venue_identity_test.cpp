#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "test_files.hpp"
#include "venue/venue_identity.hpp"

namespace varnel {
namespace {

using testing::TempDir;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fingerprint worked out apart from GnuTLS: SHA-256 over the DER inside the PEM armour.
CertificateFingerprint sha256_of_pem(const std::string& pem) {
  const auto begin = pem.find('\n', pem.find("-----BEGIN CERTIFICATE-----"));
  const auto end = pem.find("-----END CERTIFICATE-----");
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  const std::string base64 = pem.substr(begin + 1, end - begin - 1);
  std::string der(base64.size(), '\0');
  size_t der_size = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(der.data()), der.size(), base64.data(), base64.size(),
                              "\r\n", &der_size, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  CertificateFingerprint digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(der.data()), der_size);
  return digest;
}

TEST(VenueIdentity, MadeOnceKeptOwnerOnlyAndFoundAgain) {
  TempDir dir;
  std::string error;
  const auto made = load_or_create_device_identity(dir.path / "venue", error);
  ASSERT_TRUE(made) << error;
  EXPECT_EQ(made->fingerprint, sha256_of_pem(made->certificate_pem));
  EXPECT_NE(made->private_key_pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_EQ(read_text(dir.path / "venue" / kDeviceKeyFile), made->private_key_pem);
  struct stat key_stat {};
  ASSERT_EQ(stat((dir.path / "venue" / kDeviceKeyFile).c_str(), &key_stat), 0);
  EXPECT_EQ(key_stat.st_mode & 0777, 0600u) << "the key is readable by its owner only";

  const auto again = load_or_create_device_identity(dir.path / "venue", error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->fingerprint, made->fingerprint);
  EXPECT_EQ(again->private_key_pem, made->private_key_pem);
}

// Whatever is wrong with the stored pair, a new working pair replaces it.
TEST(VenueIdentity, ADamagedOrMismatchedPairIsMadeAgain) {
  TempDir other;
  std::string error;
  const auto stranger = load_or_create_device_identity(other.path, error);
  ASSERT_TRUE(stranger) << error;

  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> damages = {
      {"no key", [](const auto& d) { std::filesystem::remove(d / kDeviceKeyFile); }},
      {"no certificate", [](const auto& d) { std::filesystem::remove(d / kDeviceCertificateFile); }},
      {"empty certificate", [](const auto& d) { std::ofstream(d / kDeviceCertificateFile, std::ios::trunc); }},
      {"certificate cut short",
       [](const auto& d) {
         const std::string pem = read_text(d / kDeviceCertificateFile);
         std::ofstream(d / kDeviceCertificateFile, std::ios::trunc) << pem.substr(0, pem.size() / 2);
       }},
      {"another device's key",
       [&](const auto& d) { std::ofstream(d / kDeviceKeyFile, std::ios::trunc) << stranger->private_key_pem; }},
      {"an oversized file",
       [](const auto& d) { std::ofstream(d / kDeviceCertificateFile, std::ios::trunc) << std::string(1 << 20, 'A'); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    TempDir dir;
    const auto first = load_or_create_device_identity(dir.path, error);
    ASSERT_TRUE(first) << error;
    damage(dir.path);
    const auto second = load_or_create_device_identity(dir.path, error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(second->fingerprint, first->fingerprint);
    EXPECT_NE(second->fingerprint, stranger->fingerprint);
    // What was written is what a third start reads.
    const auto third = load_or_create_device_identity(dir.path, error);
    ASSERT_TRUE(third) << error;
    EXPECT_EQ(third->fingerprint, second->fingerprint);
  }
}

TEST(VenueIdentity, AFolderThatCannotBeMadeIsAnErrorNotACrash) {
  TempDir dir;
  const auto blocked = dir.put("venue", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(load_or_create_device_identity(blocked, error));
  EXPECT_FALSE(error.empty());
}

TEST(VenueIdentity, FingerprintTextIsColonSeparatedLowerHex) {
  CertificateFingerprint fingerprint{};
  for (size_t i = 0; i < fingerprint.size(); ++i) fingerprint[i] = static_cast<uint8_t>(i * 8 + 7);
  const std::string text = fingerprint_text(fingerprint);
  EXPECT_EQ(text.substr(0, 12), "07:0f:17:1f:");
  EXPECT_EQ(text.size(), 32u * 3 - 1);
  EXPECT_EQ(text.substr(text.size() - 2), "ff");
}

TEST(VenueIdentity, HexIsReadWholeAndWithinItsLimitOrNotAtAll) {
  struct Case {
    const char* text;
    std::size_t max_bytes;
    std::optional<std::vector<std::uint8_t>> want;
  };
  const std::vector<Case> cases = {
      {"", 8, std::vector<std::uint8_t>{}},
      {"00ff7A", 8, std::vector<std::uint8_t>{0x00, 0xff, 0x7a}},
      {"00ff7a", 2, std::nullopt},  // longer than allowed
      {"0ff", 8, std::nullopt},     // half a byte
      {"00fg", 8, std::nullopt},    // not a digit
      {"00 ff", 8, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bytes_from_hex(c.text, c.max_bytes), c.want);
  }
  CertificateFingerprint fingerprint{};
  fingerprint.fill(0xab);
  EXPECT_EQ(fingerprint_from_hex(hex_text(fingerprint)), fingerprint);
  EXPECT_EQ(fingerprint_from_hex(hex_text(fingerprint).substr(2)), std::nullopt) << "a byte short";
}

}  // namespace
}  // namespace varnel
