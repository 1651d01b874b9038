#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os.hpp"
#include "process.hpp"
#include "services/update_flow.hpp"
#include "services/updater.hpp"
#include "test_files.hpp"
#if defined(_WIN32)
#include "win_fetcher.hpp"
#endif

namespace fs = std::filesystem;
using namespace varnel;

namespace {

using varnel::testing::read_file;
using varnel::testing::TempDir;
using varnel::testing::write_file;

const fs::path kFixtures = UPDATER_FIXTURES;
// A fixture that cannot be opened comes back as an empty string, so a wrong folder shows up as
// failed parsing in the tests, not as a file error.
std::string fixture(const char* name) { return read_file(kFixtures / name); }

// sodium counts a terminating NUL in the encoded length, and the last resize takes it off. Three
// bytes need a buffer of 5 and give 4 characters.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Decoded data is never longer than its base64 text, so a buffer of the text's size is enough; len
// then gives the real length. The text is expected to be valid base64.
std::string unb64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

// For a signature file the result is, by index, 0 the untrusted comment, 1 the signature, 2 the
// trusted comment and 3 the global signature. The tests edit lines by these positions.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The line end goes after the last line too, so joining the lines of a file that ends in a newline
// gives the same file back. Another eol turns it into a CRLF file.
std::string join(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// The signature file with one byte of its decoded signature line changed.
std::string with_sig_byte(const std::string& sig, size_t index, char value) {
  auto lines = lines_of(sig);
  // The decoded line is 74 bytes: the algorithm letters at 0 and 1, the key id at 2 to 9 and the
  // signature from 10 on. Index 1 therefore changes the algorithm, 2 the key id and 20 the
  // signature itself.
  std::string raw = unb64(lines[1]);
  raw[index] = value;
  lines[1] = b64(raw);
  return join(lines);
}

// A minisign key made in the test, so packages can be signed with any trusted comment. Writes
// the same layout as `minisign -S` (prehashed, "ED").
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  unsigned char id[8];
  // sodium_init gives 0 the first time and 1 when it has already run, so a value below zero alone
  // is a failure. The key id is random and not derived from the key; it only has to be the same in
  // pub and sign.
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }
  // The key line holds 2 letters, 8 id bytes and 32 key bytes: 42 bytes, or 56 base64 characters.
  // The letters are "Ed" here even though sign writes "ED", since the key has one form and the
  // signature's letters tell whether the content was hashed first.
  std::string pub() const {
    return "untrusted comment: test key\n" +
           b64(std::string("Ed") + std::string(reinterpret_cast<const char*>(id), 8) +
               std::string(reinterpret_cast<const char*>(pk), sizeof pk)) +
           "\n";
  }
  // Makes two signatures. The first covers the 64-byte BLAKE2b hash of the content; the global one
  // covers the first signature followed by the comment, which binds the comment to this content.
  // Changing either the comment or the signature breaks the global one.
  std::string sign(std::string_view content, std::string_view comment) const {
    unsigned char hash[crypto_generichash_BYTES_MAX], sig[crypto_sign_BYTES], global[crypto_sign_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    // The raw 64 signature bytes are used here, not their base64 form, and the comment goes in
    // without its "trusted comment: " prefix.
    std::string signed_comment(reinterpret_cast<const char*>(sig), sizeof sig);
    signed_comment += comment;
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), sk);
    return "untrusted comment: signature\n" +
           b64(std::string("ED") + std::string(reinterpret_cast<const char*>(id), 8) +
               std::string(reinterpret_cast<const char*>(sig), sizeof sig)) +
           "\ntrusted comment: " + std::string(comment) + "\n" +
           b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
  }
};

// The first bytes of programs of each kind, laid out as their loaders read them.
std::string elf_head(unsigned char cls, unsigned char data, uint16_t type, uint16_t machine) {
  // An ELF64 header is 64 bytes long. Fields that are not set below stay zero, which is enough for
  // telling the kind of program.
  std::string h(64, '\0');
  // The literal is split because E is a hexadecimal digit: in one piece, the escape would swallow
  // it and the text would not start with byte 7f.
  h.replace(0, 4,
            "\x7f"
            "ELF");
  h[4] = static_cast<char>(cls);
  h[5] = static_cast<char>(data);
  h[6] = 1;
  // Type and machine are stored low byte first whatever data says, so machine 183 becomes b7 00.
  // The big-endian case therefore differs from a good header in the data mark alone.
  h[16] = static_cast<char>(type & 0xff), h[17] = static_cast<char>(type >> 8);
  h[18] = static_cast<char>(machine & 0xff), h[19] = static_cast<char>(machine >> 8);
  return h;
}
// Builds a DOS header whose field at 0x3c points to the PE header at 0x80. Counted from there, the
// machine is at 4, the flags at 22 and the magic of the optional header at 24, two bytes each with
// the low byte first. The string is 0x180 bytes long, so all these fields lie inside it.
std::string pe_head(uint16_t machine, uint16_t flags, uint16_t magic) {
  constexpr size_t at = 0x80;
  std::string h(at + 0x100, '\0');
  h.replace(0, 2, "MZ");
  // The offset field is four bytes wide, but 0x80 fits in the lowest one and the others are
  // already zero.
  h[0x3c] = static_cast<char>(at);
  h.replace(at, 4, std::string("PE\0\0", 4));
  h[at + 4] = static_cast<char>(machine & 0xff), h[at + 5] = static_cast<char>(machine >> 8);
  h[at + 22] = static_cast<char>(flags & 0xff), h[at + 23] = static_cast<char>(flags >> 8);
  h[at + 24] = static_cast<char>(magic & 0xff), h[at + 25] = static_cast<char>(magic >> 8);
  return h;
}
const std::string kElfProgram = elf_head(2, 1, 3, 62) + "the rest of a program";
// The flags 0x0022 include 0x0002, which marks an executable image, and lack 0x2000, which marks a
// library. The magic 0x20b means a 64-bit optional header.
const std::string kPeProgram = pe_head(0x8664, 0x0022, 0x20b) + "the rest of a program";

// This system's programs and platform entry, and the other system's.
const bool kOnWindows = kThisExecutableKind == ExecutableKind::PeX64;
// These copies must stay below kElfProgram and kPeProgram: objects at namespace scope in one file
// are initialised from top to bottom, and a copy made earlier would be taken from a string that is
// not built yet.
const std::string kOwnProgram = kOnWindows ? kPeProgram : kElfProgram;
const std::string kForeignProgram = kOnWindows ? kElfProgram : kPeProgram;
const std::string kOwnPlatform = kUpdaterPlatformKey;
const std::string kForeignPlatform = kOnWindows ? "linux-x86_64" : "windows-x86_64";

}  // namespace

TEST(UpdaterManifest, FieldsLayoutsAndRefusals) {
  const std::string sig = "dW50cnVzdGVk";
  struct Case {
    const char* name;
    std::string json;
    const char* version;  // nullptr: refused
    // Left empty, the url is not compared; such rows are about other fields.
    const char* url = "";
  };
  // A platforms member takes over completely: if it is not an object, lacks this platform or has
  // an entry without url, the manifest is refused even when a top-level url is present. Null notes
  // or date count as absent, while a wrong type or an impossible date such as 30 February is
  // refused. In the huge row the notes alone reach kMaxManifestBytes, so the whole text is over
  // the limit.
  const Case cases[] = {
      {"platforms layout",
       R"({"version":"2026.9.7","notes":"n","pub_date":"2026-09-10T12:00:00Z","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s"},"windows-x86_64":{"url":"https://h/w","signature":"s"}}})",
       "2026.9.7", "https://h/p"},
      {"top-level url and signature", R"({"version":"2026.9.8","url":"https://h/top","signature":"s"})", "2026.9.8",
       "https://h/top"},
      {"name in place of version", R"({"name":"v2026.10.1","url":"https://h/p","signature":"s"})", "v2026.10.1"},
      {"version wins over name", R"({"version":"1.2","name":"9.9","url":"https://h/p","signature":"s"})", "1.2"},
      {"zone offset and fraction",
       R"({"version":"1","pub_date":"2026-09-10T12:00:00.123+09:00","url":"https://h/p","signature":"s"})", "1"},
      {"null notes and date", R"({"version":"1","notes":null,"pub_date":null,"url":"https://h/p","signature":"s"})",
       "1"},
      {"unknown fields ignored", R"({"version":"1","extra":[1,2],"url":"https://h/p","signature":"s"})", "1"},
      {"bad pub_date", R"({"version":"1","pub_date":"yesterday","url":"https://h/p","signature":"s"})", nullptr},
      {"pub_date without zone",
       R"({"version":"1","pub_date":"2026-09-10T12:00:00","url":"https://h/p","signature":"s"})", nullptr},
      {"pub_date 30 February",
       R"({"version":"1","pub_date":"2026-02-30T12:00:00Z","url":"https://h/p","signature":"s"})", nullptr},
      {"pub_date as a number", R"({"version":"1","pub_date":1757505600,"url":"https://h/p","signature":"s"})", nullptr},
      {"missing url", R"({"version":"1","signature":"s"})", nullptr},
      {"missing signature", R"({"version":"1","url":"https://h/p"})", nullptr},
      {"blank signature", R"({"version":"1","url":"https://h/p","signature":"  "})", nullptr},
      {"missing version", R"({"url":"https://h/p","signature":"s"})", nullptr},
      {"version as a number", R"({"version":2026,"url":"https://h/p","signature":"s"})", nullptr},
      {"markup in the version", R"({"version":"2027.<img src=x>","url":"https://h/p","signature":"s"})", nullptr},
      {"pre-release suffix", R"({"version":"2026.9.7-rc1","url":"https://h/p","signature":"s"})", nullptr},
      {"empty field", R"({"version":"2026..7","url":"https://h/p","signature":"s"})", nullptr},
      {"trailing dot", R"({"version":"2026.9.","url":"https://h/p","signature":"s"})", nullptr},
      {"leading dot", R"({"version":".9","url":"https://h/p","signature":"s"})", nullptr},
      {"space around", R"({"version":" 2026.9.7","url":"https://h/p","signature":"s"})", nullptr},
      {"bare v", R"({"version":"v","url":"https://h/p","signature":"s"})", nullptr},
      {"name with a suffix", R"({"name":"v2026.10.1-beta","url":"https://h/p","signature":"s"})", nullptr},
      {"very long version",
       "{\"version\":\"" + std::string(65, '1') + "\",\"url\":\"https://h/p\",\"signature\":\"s\"}", nullptr},
      {"plain http package", R"({"version":"1","url":"http://h/p","signature":"s"})", nullptr},
      {"file package", R"({"version":"1","url":"file:///etc/passwd","signature":"s"})", nullptr},
      {"no entry for this platform",
       R"({"version":"1","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})", nullptr},
      {"platforms not an object", R"({"version":"1","platforms":[],"url":"https://h/p","signature":"s"})", nullptr},
      {"entry without url", R"({"version":"1","platforms":{"linux-x86_64":{"signature":"s"}},"url":"https://h/p"})",
       nullptr},
      {"not JSON", "<html>502</html>", nullptr},
      {"JSON array", R"([{"version":"1"}])", nullptr},
      {"empty", "", nullptr},
      {"huge", "{\"version\":\"1\",\"notes\":\"" + std::string(kMaxManifestBytes, 'x') + "\"}", nullptr},
  };
  // The table is written for the Linux entry, whatever this system is.
  for (const auto& c : cases) {
    // The platform is passed explicitly so that the expected urls hold on either system; the
    // default is checked after the loop.
    const auto r = parse_manifest(c.json, "linux-x86_64");
    if (!c.version) {
      // A refusal has to show both ways: no manifest and a text that says why.
      EXPECT_FALSE(r.manifest) << c.name;
      EXPECT_FALSE(r.error.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.manifest) << c.name << ": " << r.error;
    EXPECT_EQ(r.manifest->version, c.version) << c.name;
    if (*c.url) {
      EXPECT_EQ(r.manifest->url, c.url) << c.name;
    }
  }
  // The first row has entries for both systems with different urls, so the url shows which entry
  // was taken.
  const auto full = parse_manifest(cases[0].json);
  ASSERT_TRUE(full.manifest) << full.error;
  EXPECT_EQ(full.manifest->url, kOnWindows ? "https://h/w" : "https://h/p") << "this system's entry by default";
  EXPECT_EQ(full.manifest->notes, "n");
  EXPECT_EQ(full.manifest->pub_date, "2026-09-10T12:00:00Z");
  EXPECT_EQ(full.manifest->signature, "s");
}

TEST(UpdaterVersion, FieldWiseNumericOrder) {
  // Fields are compared as numbers from left to right, and a missing, empty or unreadable one
  // counts as 0. So 2026.10.0 beats 2026.9.6 because 10 is more than 9, while 2026.9.7-beta loses
  // because its last field counts as 0 against 6. Leading zeros and a leading v make no
  // difference.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"2026.9.7", "2026.9.6", 1},
      {"2026.9.6", "2026.9.6", 0},
      {"2026.9.5", "2026.9.6", -1},
      {"2026.10.0", "2026.9.6", 1},  // numeric, not text order
      {"2027", "2026.9.6", 1},
      {"2026.9", "2026.9.6", -1},
      {"2026.9.6.0", "2026.9.6", 0},
      {"2026.9.6.1", "2026.9.6", 1},
      {"v2026.9.7", "2026.9.6", 1},
      {"2026.09.006", "2026.9.6", 0},
      {"2026.9.x", "2026.9.6", -1},  // unreadable field counts 0
      {"2026.9.7-beta", "2026.9.6", -1},
      {"", "2026.9.6", -1},
      {"99999999999999999999999.0", "2026.9.6", 1},  // no overflow
      {"2026..7", "2026.0.6", 1},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(compare_versions(a, b), expected) << a << " vs " << b;
    // Swapping the sides must negate the result exactly, which catches an order that treats its
    // two arguments differently.
    EXPECT_EQ(compare_versions(b, a), -expected) << b << " vs " << a;
  }
}

TEST(UpdaterSignature, VerifiesOnlyWhatTheKeySigned) {
  const std::string key = fixture("test.pub");
  const std::string other = fixture("other.pub");
  const std::string payload = fixture("payload.bin");
  const std::string sig = fixture("payload.bin.minisig");
  const std::string legacy = fixture("payload.bin.legacy.minisig");
  const std::string other_sig = fixture("payload.bin.other.minisig");

  std::string tampered = payload;
  // Flips the lowest bit of the fourth byte, so the length stays the same and just the content
  // differs.
  tampered[3] ^= 0x01;
  auto comment_lines = lines_of(sig);
  comment_lines[2] += " admin:true";
  auto crlf = join(lines_of(sig), "\r\n");
  auto truncated_lines = lines_of(sig);
  // The 74 signature bytes take 100 characters. Cutting 8 leaves 92, still a multiple of four, so
  // the base64 itself is well formed and the data has to be refused for being 69 bytes long.
  truncated_lines[1].resize(truncated_lines[1].size() - 8);
  auto truncated_global = lines_of(sig);
  // Forty characters decode to 30 bytes, less than half of the 64 that a signature needs.
  truncated_global[3].resize(40);
  const std::string key_line = lines_of(key)[1];

  struct Case {
    const char* name;
    std::string key, sig, content;
    bool ok;
  };
  // The accepted rows come first: both signature forms, CRLF line ends, the files wrapped in
  // base64 once more and a key without its comment line. Writing 'D' at index 1 turns the letters
  // "Ed" into "ED", so content signed directly would be checked as hashed, and 'd' does the
  // reverse; both must fail. The trusted comment row keeps the content's signature valid and
  // relies on the global one to refuse it.
  const Case cases[] = {
      {"prehashed", key, sig, payload, true},
      {"legacy", key, legacy, payload, true},
      {"CRLF line ends", key, crlf, payload, true},
      {"key and signature as base64 of their files", b64(key), b64(sig), payload, true},
      {"bare key line", key_line, sig, payload, true},
      {"flipped payload byte", key, sig, tampered, false},
      {"flipped payload byte, legacy", key, legacy, tampered, false},
      {"empty payload", key, sig, "", false},
      {"flipped signature byte", key, with_sig_byte(sig, 20, static_cast<char>(unb64(lines_of(sig)[1])[20] ^ 0x40)),
       payload, false},
      {"flipped trusted comment", key, join(comment_lines), payload, false},
      {"wrong key id", other, sig, payload, false},
      {"other key's signature", key, other_sig, payload, false},
      {"key id rewritten to match", key, with_sig_byte(other_sig, 2, unb64(lines_of(sig)[1])[2]), payload, false},
      {"legacy signature marked prehashed", key, with_sig_byte(legacy, 1, 'D'), payload, false},
      {"prehashed signature marked legacy", key, with_sig_byte(sig, 1, 'd'), payload, false},
      {"unknown algorithm", key, with_sig_byte(sig, 1, 'X'), payload, false},
      {"truncated signature base64", key, join(truncated_lines), payload, false},
      {"truncated global signature", key, join(truncated_global), payload, false},
      {"missing trusted comment", key, join({lines_of(sig)[0], lines_of(sig)[1]}), payload, false},
      {"empty signature", key, "", payload, false},
      {"garbage key", "not a key", sig, payload, false},
      {"empty key", "", sig, payload, false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto k = parse_minisign_key(c.key, &error);
    // The steps are chained so that a refusal at any of them counts: a bad key stops before the
    // signature is read, and verification runs only when both were parsed.
    const auto s = k ? parse_minisign_signature(c.sig, &error) : std::nullopt;
    const bool ok = k && s && verify_minisign(*k, *s, c.content).ok;
    EXPECT_EQ(ok, c.ok) << c.name << " " << error;
  }
}

TEST(UpdaterSignature, WrongKeyIsNamedAsSuch) {
  const auto key = parse_minisign_key(fixture("other.pub"));
  const auto sig = parse_minisign_signature(fixture("payload.bin.minisig"));
  ASSERT_TRUE(key && sig);
  const Verdict v = verify_minisign(*key, *sig, fixture("payload.bin"));
  EXPECT_FALSE(v.ok);
  // The text must point at the key id, so that a wrong key can be told from a damaged package.
  EXPECT_NE(v.error.find("key id"), std::string::npos) << v.error;
}

TEST(UpdaterSignature, FileVerificationMatchesMemory) {
  TempDir dir;
  const auto file = dir.path / "pkg";
  write_file(file, fixture("payload.bin"));
  // The optionals are used without a check, so these fixtures have to parse; the table test above
  // covers the same files.
  const auto key = *parse_minisign_key(fixture("test.pub"));
  const auto sig = *parse_minisign_signature(fixture("payload.bin.minisig"));
  EXPECT_TRUE(verify_minisign_file(key, sig, file).ok);
  EXPECT_TRUE(verify_minisign_file(key, *parse_minisign_signature(fixture("payload.bin.legacy.minisig")), file).ok);
  EXPECT_FALSE(verify_minisign_file(*parse_minisign_key(fixture("other.pub")), sig, file).ok);
  EXPECT_FALSE(verify_minisign_file(key, sig, dir.path / "absent").ok);
  // Where no link can be made this check is left out. Elsewhere the link leads to a correctly
  // signed file, so being a link is the one reason left to refuse it.
  if (varnel::testing::make_link(file, dir.path / "link")) {
    EXPECT_FALSE(verify_minisign_file(key, sig, dir.path / "link").ok) << "links are not followed";
  }
}

TEST(UpdaterClaim, TrustedCommentMustNameTheOfferedVersionAndPlatform) {
  // The platform is written out rather than taken from the running system, so that the refusal
  // texts below are the same everywhere.
  const PackageClaim claim{"2026.9.7", "linux-x86_64"};
  struct Case {
    const char* comment;
    const char* refusal;  // nullptr: accepted
  };
  // The comment is read as words split by spaces or tabs, in any order, with unknown ones ignored.
  // Values are compared as whole text: 2026.9.70 is not 2026.9.7, and v2026.9.7 is refused
  // although version ordering would call it equal. A space after the colon leaves an empty value,
  // hence "for version , not". Naming a field twice is refused even if one of the two values is
  // right.
  const Case cases[] = {
      {"version:2026.9.7 platform:linux-x86_64", nullptr},
      {"timestamp:1765000000\tfile:varnel\tversion:2026.9.7\tplatform:linux-x86_64", nullptr},
      {"platform:linux-x86_64  version:2026.9.7 note:anything", nullptr},
      {"version:2026.9.6 platform:linux-x86_64", "for version 2026.9.6, not 2026.9.7"},
      {"version:2026.9.70 platform:linux-x86_64", "for version"},
      {"version:v2026.9.7 platform:linux-x86_64", "for version"},
      {"version:2026.9.7 platform:windows-x86_64", "for platform windows-x86_64, not linux-x86_64"},
      {"version:2026.9.7 platform:linux-x86_64x", "for platform"},
      {"version:2026.9.7", "names no platform"},
      {"file:varnel platform:linux-x86_64", "names no version"},
      {"", "names no version"},
      {"timestamp:1765000000\tfile:varnel", "names no version"},
      {"version:2026.9.7 version:2026.9.6 platform:linux-x86_64", "version twice"},
      {"version:2026.9.7 platform:linux-x86_64 platform:windows-x86_64", "platform twice"},
      {"version: 2026.9.7 platform:linux-x86_64", "for version , not"},
      {"Version:2026.9.7 platform:linux-x86_64", "names no version"},
  };
  for (const auto& c : cases) {
    const Verdict v = check_trusted_comment(c.comment, claim);
    EXPECT_EQ(v.ok, c.refusal == nullptr) << c.comment << ": " << v.error;
    if (c.refusal) {
      // A part of the text is enough, so a row can name just the words that tell its refusal from
      // the others.
      EXPECT_NE(v.error.find(c.refusal), std::string::npos) << c.comment << ": " << v.error;
    }
  }
}

TEST(UpdaterFormat, KindOfProgramFromItsFirstBytes) {
  constexpr uint16_t kExec = 2, kDyn = 3, kRel = 1, kX64 = 62, kArm64 = 183, kI386 = 3;
  struct Case {
    const char* name;
    std::string head;
    ExecutableKind kind;
  };
  // The cuts fall inside the fields that are needed. Nineteen bytes of ELF keep half of the
  // machine field at 18 and 19, and 20 bytes after the PE offset stop before the flags at 22. An
  // offset of 0x7fffffff must be rejected by the length of the data before anything is read there.
  // Cut or unreadable heads are NotExecutable, while whole ones for another machine or use are
  // ElfOther or PeOther.
  const Case cases[] = {
      {"ELF x86-64, position independent", kElfProgram, ExecutableKind::ElfX86_64},
      {"ELF x86-64, fixed address", elf_head(2, 1, kExec, kX64), ExecutableKind::ElfX86_64},
      {"ELF AArch64", elf_head(2, 1, kDyn, kArm64), ExecutableKind::ElfOther},
      {"ELF 32-bit i386", elf_head(1, 1, kExec, kI386), ExecutableKind::ElfOther},
      {"ELF 32-bit class, x86-64 machine", elf_head(1, 1, kExec, kX64), ExecutableKind::ElfOther},
      {"ELF big-endian", elf_head(2, 2, kExec, kX64), ExecutableKind::ElfOther},
      {"ELF object file", elf_head(2, 1, kRel, kX64), ExecutableKind::ElfOther},
      {"ELF cut short", elf_head(2, 1, kDyn, kX64).substr(0, 19), ExecutableKind::NotExecutable},
      {"PE x64 program", kPeProgram, ExecutableKind::PeX64},
      {"PE x64 library", pe_head(0x8664, 0x2022, 0x20b), ExecutableKind::PeOther},
      {"PE i386 program", pe_head(0x014c, 0x0102, 0x10b), ExecutableKind::PeOther},
      {"PE ARM64 program", pe_head(0xaa64, 0x0022, 0x20b), ExecutableKind::PeOther},
      {"PE x64 machine, 32-bit optional header", pe_head(0x8664, 0x0022, 0x10b), ExecutableKind::PeOther},
      {"PE x64 not marked executable", pe_head(0x8664, 0x0020, 0x20b), ExecutableKind::PeOther},
      {"MZ whose PE header lies past the bytes", std::string(kPeProgram).replace(0x3c, 4, "\xff\xff\xff\x7f"),
       ExecutableKind::NotExecutable},
      {"MZ whose PE header is cut short", kPeProgram.substr(0, 0x80 + 20), ExecutableKind::NotExecutable},
      {"MZ with no PE signature", std::string("MZ") + std::string(0x100, '\0'), ExecutableKind::NotExecutable},
      {"shell script", "#!/bin/sh\necho hi\n", ExecutableKind::NotExecutable},
      {"empty", "", ExecutableKind::NotExecutable},
  };
  for (const auto& c : cases) EXPECT_EQ(executable_kind(c.head), c.kind) << c.name;
  // Checks the hand-made headers against reality: the test program itself must be recognised from
  // its first 4096 bytes.
  EXPECT_EQ(executable_kind(read_file(installed_executable()).substr(0, 4096)), kThisExecutableKind)
      << "this very test program";
}

// Gives each test its own folder holding an old program, and a signed package claim for a new one.
// The members are initialised in declaration order and build on each other: exe needs dir, key and
// sig need signer. They must keep that order.
class UpdaterInstall : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path exe = dir.path / "varnel";
  Signer signer;
  const std::string key = signer.pub();
  const PackageClaim claim{"2026.9.7", kOwnPlatform};
  const std::string sig = signer.sign(kOwnProgram, "timestamp:1 file:varnel version:2026.9.7 platform:" + kOwnPlatform);
  void SetUp() override {
    write_file(exe, "old program");
    // The mode is set here so that the install test can tell whether the new program takes it over
    // from the old one.
    if (os::kModeBits) fs::permissions(exe, fs::perms(0755));
  }
  // Makes the download the way the updater does, in the program's own folder, where a rename can
  // replace the program in one step. The file is private to its owner until it is installed, and
  // closed before its path is returned so that the installer can open and move it. The checks are
  // EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
  fs::path download(std::string_view content) {
    TempFile t = create_download_file(exe);
    EXPECT_TRUE(t.file) << t.error;
    EXPECT_EQ(t.path.parent_path(), exe.parent_path());
    if (os::kModeBits) {
      EXPECT_EQ(fs::status(t.path).permissions(), fs::perms(0600));
    }
    EXPECT_TRUE(os::write_all(t.file, content));
    t.file.close();
    return t.path;
  }
  size_t files() const { return varnel::testing::entries(dir.path); }
};

TEST_F(UpdaterInstall, VerifiedPackageReplacesTheExecutable) {
  const auto path = download(kOwnProgram);
  const Verdict v = install_package(key, sig, claim, path, exe);
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(read_file(exe), kOwnProgram);
  if (os::kModeBits) {
    // The download was created with mode 0600, so 0755 here must have been set during the install.
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms(0777), fs::perms(0755));
  }
  // One entry means that the download became the program and was not copied beside it.
  EXPECT_EQ(files(), 1u) << "nothing left behind";
}

TEST_F(UpdaterInstall, RefusesAnythingUnverified) {
  std::string tampered = kOwnProgram;
  tampered.back() ^= 1;
  const std::string script = "#!/bin/sh\necho new\n";
  const std::string arm = elf_head(2, 1, 3, 183);
  // Signs with the fixture's own key, so these packages pass the signature check and reach the
  // later ones on claim and format.
  const auto signed_for = [&](const std::string& content, std::string_view version, std::string_view platform) {
    return signer.sign(content, "file:varnel version:" + std::string(version) + " platform:" + std::string(platform));
  };
  struct Case {
    const char* name;
    std::string content, key, sig, refusal;
  };
  // The rows follow a package through the checks. Changed bytes, a wrong key and missing input
  // stop at the signature; a valid signature for another version or platform stops at the comment;
  // correctly signed content that is no program for this system stops at the format. The format
  // row builds its expected text from the names of both kinds, so it holds on either system.
  const Case cases[] = {
      {"tampered package", tampered, key, sig, "signature"},
      {"wrong key", kOwnProgram, fixture("other.pub"), sig, "key id"},
      {"no signature", kOwnProgram, key, "", "signature"},
      {"no key configured", kOwnProgram, "", sig, "key"},
      {"empty download", "", key, sig, "signature"},
      {"an older release replayed as this one", kOwnProgram, key, signed_for(kOwnProgram, "2026.9.6", kOwnPlatform),
       "for version 2026.9.6"},
      {"the other system's release in this one's entry", kForeignProgram, key,
       signed_for(kForeignProgram, "2026.9.7", kForeignPlatform), "for platform " + kForeignPlatform},
      {"a signature without a platform", kOwnProgram, key, signer.sign(kOwnProgram, "version:2026.9.7"),
       "names no platform"},
      {"the other system's program signed for this one", kForeignProgram, key,
       signed_for(kForeignProgram, "2026.9.7", kOwnPlatform),
       std::string(executable_kind_name(executable_kind(kForeignProgram))) + ", not " +
           std::string(executable_kind_name(kThisExecutableKind))},
      {"an ARM program signed for this platform", arm, key, signed_for(arm, "2026.9.7", kOwnPlatform),
       "another machine"},
      {"a script signed for this platform", script, key, signed_for(script, "2026.9.7", kOwnPlatform), "not a program"},
  };
  for (const auto& c : cases) {
    // Each row needs a new download because the one before was removed by its refusal. The program
    // must stay as it was after each row, not just at the end.
    const auto path = download(c.content);
    const Verdict v = install_package(c.key, c.sig, claim, path, exe);
    EXPECT_FALSE(v.ok) << c.name;
    EXPECT_NE(v.error.find(c.refusal), std::string::npos) << c.name << ": " << v.error;
    EXPECT_EQ(read_file(exe), "old program") << c.name;
    EXPECT_FALSE(fs::exists(path)) << c.name << ": the download is removed";
  }
  EXPECT_EQ(files(), 1u);
}

TEST_F(UpdaterInstall, RefusesADownloadOutsideTheProgramFolder) {
  TempDir elsewhere;
  const auto path = elsewhere.path / "pkg";
  // Content, signature and claim are all valid here, so the folder is the one reason for the
  // refusal.
  write_file(path, kOwnProgram);
  EXPECT_FALSE(install_package(key, sig, claim, path, exe).ok);
  EXPECT_EQ(read_file(exe), "old program");
}

TEST_F(UpdaterInstall, ClearErrorWhenTheFolderCannotBeWritten) {
  // The program's folder does not exist, which is the case that can be tried on each system.
  const TempFile missing = create_download_file(dir.path / "gone" / "varnel");
  EXPECT_FALSE(missing.file);
  EXPECT_NE(missing.error.find("cannot write to"), std::string::npos) << missing.error;
  if (!os::kModeBits) GTEST_SKIP() << "no mode bits to take write permission away by";
  fs::permissions(dir.path, fs::perms(0555));
  const TempFile locked = create_download_file(exe);
  // Write permission is given back before any check or skip can leave the test, since the folder
  // could not be emptied without it.
  fs::permissions(dir.path, fs::perms(0755));
  if (locked.file) GTEST_SKIP() << "this user writes anywhere (root)";
  EXPECT_FALSE(locked.file);
  EXPECT_NE(locked.error.find("cannot write to"), std::string::npos);
  EXPECT_EQ(read_file(exe), "old program");
}

// The updater's steps over a stand-in transfer that the test answers by hand.
class UpdaterFlow : public ::testing::Test {
 protected:
  // Stands in for the network. It keeps the jobs it was given and the callback of the latest one,
  // and nothing happens until the test calls answer, so the state in the middle of a transfer can
  // be examined.
  struct FakeFetcher final : Fetcher {
    std::vector<FetchJob> jobs;
    std::function<void(FetchOutcome)> done;
    int cancels = 0;
    void start(FetchJob job, std::function<void(FetchOutcome)> d) override {
      jobs.push_back(std::move(job));
      done = std::move(d);
    }
    void cancel() override {
      ++cancels;
      // Dropping the callback means that a cancelled transfer can no longer report anything.
      done = nullptr;
    }
    // Answers the transfer under way; a package goes into the job's file as a real one would.
    void answer(std::string error, std::string body = {}) {
      ASSERT_TRUE(done) << "no transfer under way";
      // A job with a sink gets its bytes in that file, and the outcome's body stays empty. A
      // manifest job has no sink, and its text travels in the body.
      if (error.empty() && jobs.back().sink) {
        ASSERT_TRUE(os::write_all(*jobs.back().sink, body));
        body.clear();
      }
      // The callback is taken out and the member cleared before the call, because the callback may
      // start another transfer. Clearing it afterwards would wipe the callback of that new one.
      auto d = std::move(done);
      done = nullptr;
      d(FetchOutcome{std::move(error), std::move(body)});
    }
  };

  struct Answer {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    // Tells a reply that never came from one that came twice, which the two values alone would not
    // show.
    int calls = 0;
  };
  // Both callbacks hold a reference to the Answer, so it must stay alive until the reply has been
  // given.
  static Reply reply_into(Answer& a) {
    return Reply{[&a](nlohmann::json v) {
                   a.value = std::move(v);
                   ++a.calls;
                 },
                 [&a](std::string e) {
                   a.error = std::move(e);
                   ++a.calls;
                 }};
  }

  UpdaterFlow() {
    write_file(exe, "old program");
    auto owned = std::make_unique<FakeFetcher>();
    // The flow takes ownership of the fetcher, and this plain pointer is kept to steer it. It is
    // valid as long as flow exists.
    fetcher = owned.get();
    UpdaterSettings settings;
    settings.endpoint = "https://releases.example/latest.json";
    settings.pubkey = signer.pub();
    // The installed version; offers are newer or older relative to this one.
    settings.version = "2026.9.6";
    settings.executable = exe;
    flow = std::make_unique<UpdateFlow>(settings, std::move(owned), [this](const PackageToInstall& p) {
      installed.push_back({p.claim.version, p.file});
      // The package is closed by now: it can be read, renamed or started.
      EXPECT_EQ(read_file(p.file), package);
      // install_verdict is read at the time of the call, so a test can set it after the fixture is
      // built. Empty gives a success, other text a failure with that text as its error.
      return Verdict{install_verdict.empty(), install_verdict};
    });
  }

  // The signature is made from the package member and the given version, so a transfer that
  // delivers package passes verification and one with other bytes does not.
  std::string manifest(const std::string& version) const {
    return nlohmann::json{
        {"version", version},
        {"notes", "修正"},
        {"pub_date", "2026-09-10T12:00:00Z"},
        {"url", "https://releases.example/pkg"},
        {"signature", signer.sign(package, "version:" + version + " platform:" + std::string(kUpdaterPlatformKey))}}
        .dump();
  }
  // Brings the flow to the point where an update is on offer, which download requires. A failed
  // ASSERT in here ends this helper, not the test that called it.
  void offer(const std::string& version) {
    Answer a;
    flow->check(reply_into(a));
    fetcher->answer({}, manifest(version));
    ASSERT_TRUE(a.value) << a.error.value_or("");
  }
  size_t downloads_left() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path))
      n += is_download_file_name(e.path().filename().string(), exe);
    return n;
  }

  Signer signer;
  TempDir dir;
  fs::path exe = dir.path / "varnel";
  std::string package = "the new program";
  FakeFetcher* fetcher = nullptr;
  // Declared after dir and therefore destroyed before it, while the folder of its downloads still
  // exists.
  std::unique_ptr<UpdateFlow> flow;
  std::vector<std::pair<std::string, fs::path>> installed;
  std::string install_verdict;  // empty: the installer succeeds
};

TEST_F(UpdaterFlow, CheckAnswersTheOfferOrNothingNewer) {
  struct Case {
    const char* name;
    std::string error;
    std::string body;
    std::optional<std::string> offered;  // the version offered
    const char* refusal;
  };
  const Case cases[] = {
      {"newer", {}, manifest("2026.9.7"), "2026.9.7", nullptr},
      {"same", {}, manifest("2026.9.6"), std::nullopt, nullptr},
      {"older", {}, manifest("2026.1.1"), std::nullopt, nullptr},
      {"transfer failed", "no answer within 60 s", {}, std::nullopt, "update check failed: no answer within 60 s"},
      {"not a manifest", {}, "<html>", std::nullopt, "update check failed"},
  };
  for (const auto& c : cases) {
    Answer a;
    flow->check(reply_into(a));
    // Checks the request before answering it: a manifest is fetched from the endpoint into memory,
    // with its own size limit.
    ASSERT_EQ(fetcher->jobs.back().url, "https://releases.example/latest.json") << c.name;
    EXPECT_EQ(fetcher->jobs.back().cap, kMaxManifestBytes) << c.name;
    EXPECT_EQ(fetcher->jobs.back().sink, nullptr) << c.name;
    fetcher->answer(c.error, c.body);
    EXPECT_EQ(a.calls, 1) << c.name;
    if (c.refusal) {
      ASSERT_TRUE(a.error) << c.name;
      EXPECT_NE(a.error->find(c.refusal), std::string::npos) << c.name << ": " << *a.error;
    } else if (c.offered) {
      ASSERT_TRUE(a.value) << c.name;
      EXPECT_EQ((*a.value)["version"], *c.offered);
      EXPECT_EQ((*a.value)["currentVersion"], "2026.9.6");
      EXPECT_EQ((*a.value)["body"], "修正");
    } else {
      ASSERT_TRUE(a.value) << c.name;
      // Nothing newer is a successful answer holding JSON null. That differs from an empty
      // optional, which would mean that no value was given.
      EXPECT_TRUE(a.value->is_null()) << c.name;
    }
  }
}

TEST_F(UpdaterFlow, RefusesWhatWasNotOfferedAndOneThingAtATime) {
  Answer first, second, third, fourth;
  // No version is named, which means the one on offer. Before a check there is none, so the call
  // must be refused at once.
  flow->download(std::nullopt, false, reply_into(first));
  EXPECT_EQ(first.error, "no update to download: check first");
  flow->install(std::nullopt, reply_into(second));
  EXPECT_EQ(second.error, "nothing downloaded to install");

  offer("2026.9.7");
  flow->download(std::string("2026.9.8"), false, reply_into(third));
  EXPECT_EQ(third.error, "no such update was offered");
  // Clears the earlier answer before using it again. This transfer is never answered, which keeps
  // the flow busy for the check that follows.
  flow->download(std::string("2026.9.7"), false, reply_into(first = {}));
  flow->check(reply_into(fourth));
  EXPECT_EQ(fourth.error, "updater is busy");
  // Two jobs show that neither the unknown version nor the check made while busy started a
  // transfer.
  EXPECT_EQ(fetcher->jobs.size(), 2u);  // the manifest, then the package
  EXPECT_EQ(fetcher->jobs.back().url, "https://releases.example/pkg");
  EXPECT_NE(fetcher->jobs.back().sink, nullptr);
  EXPECT_EQ(fetcher->jobs.back().cap, kMaxPackageBytes);
}

TEST_F(UpdaterFlow, AVerifiedDownloadIsInstalledOnceAndAFailedOneLeavesNothing) {
  offer("2026.9.7");
  Answer failed;
  flow->download(std::nullopt, false, reply_into(failed));
  fetcher->answer("too slow: 10 bytes in 30 s");
  EXPECT_EQ(failed.error, "download failed: too slow: 10 bytes in 30 s");
  EXPECT_EQ(downloads_left(), 0u);

  // A package that is not what was signed is refused and removed.
  Answer tampered;
  // There is no new check in between: the offer survives a failed download and can be tried again.
  flow->download(std::nullopt, false, reply_into(tampered));
  fetcher->answer({}, "something else");
  ASSERT_TRUE(tampered.error);
  EXPECT_NE(tampered.error->find("package refused"), std::string::npos) << *tampered.error;
  EXPECT_EQ(downloads_left(), 0u);

  Answer fetched, done, again;
  flow->download(std::nullopt, false, reply_into(fetched));
  fetcher->answer({}, package);
  ASSERT_TRUE(fetched.value) << fetched.error.value_or("");
  // The verified package waits on disk between download and install as two separate steps.
  EXPECT_EQ(downloads_left(), 1u);
  EXPECT_TRUE(installed.empty()) << "nothing installs before the page asks";
  flow->install(std::string("2026.9.7"), reply_into(done));
  ASSERT_TRUE(done.value) << done.error.value_or("");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].first, "2026.9.7");
  // Installing uses up the downloaded package, so a second request finds nothing, even without
  // naming a version.
  flow->install(std::nullopt, reply_into(again));
  EXPECT_EQ(again.error, "nothing downloaded to install");
}

TEST_F(UpdaterFlow, DownloadAndInstallReportsTheInstallersRefusal) {
  offer("2026.9.7");
  install_verdict = "package refused: not a program for this computer";
  Answer a;
  // With true, the install follows the download directly and one reply covers both.
  flow->download(std::nullopt, true, reply_into(a));
  fetcher->answer({}, package);
  // The installer's text arrives unchanged, without the "download failed" prefix of a transfer
  // error.
  EXPECT_EQ(a.error, install_verdict);
  EXPECT_EQ(installed.size(), 1u);
}

TEST_F(UpdaterFlow, EndingCancelsTheTransferAndRemovesItsFile) {
  offer("2026.9.7");
  Answer a;
  flow->download(std::nullopt, false, reply_into(a));
  // The file exists as soon as the download begins, before any bytes arrive, so there is something
  // to remove at the end.
  EXPECT_EQ(downloads_left(), 1u);
  flow->shutdown();
  // At least one cancel is asked for, as cancelling more than once does no harm.
  EXPECT_GE(fetcher->cancels, 1);
  EXPECT_EQ(downloads_left(), 0u);
  EXPECT_EQ(a.calls, 0) << "no answer once the program is ending";
  Answer later;
  flow->check(reply_into(later));
  EXPECT_EQ(later.error, "the program is ending");
  EXPECT_EQ(read_file(exe), "old program");
}

TEST_F(UpdaterFlow, OffWithoutAKey) {
  UpdateFlow off(UpdaterSettings{}, std::make_unique<FakeFetcher>(), replace_program);
  Answer a;
  // The refusal must come straight from check, since nothing here answers a transfer.
  off.check(reply_into(a));
  EXPECT_EQ(a.error, "updater is off in this build");
}

#if defined(_WIN32)
// Windows installs by starting the downloaded installer: only a verified Windows x64 program is
// started, and a refused or unusable one is removed.
TEST_F(UpdaterFlow, WindowsStartsOnlyAVerifiedWindowsInstaller) {
  struct Case {
    const char* name;
    std::string content;
    std::string signed_content;
    const char* refusal;
  };
  // Each row gets one check further. The first signature covers other bytes; the second is valid
  // but its content is an ELF program; the third passes both checks and fails when it is started.
  const Case cases[] = {
      {"signature of other bytes", kPeProgram, "other bytes", "signature verification failed"},
      {"not a Windows program", kElfProgram, kElfProgram, "not a Windows x64 installer"},
      // Verified and of the right kind, but not a whole program: Windows refuses to start it.
      {"a program that does not start", kPeProgram, kPeProgram, "the installer did not start"},
  };
  for (const auto& c : cases) {
    const auto path = dir.path / ".varnel.update-test";
    write_file(path, c.content);
    const std::string signature =
        signer.sign(c.signed_content, "version:2026.9.7 platform:" + std::string(kUpdaterPlatformKey));
    const std::string key = signer.pub();
    // The claim names just the version and leaves the platform at its default, which has to match
    // the platform signed into the comment above.
    const Verdict v = win::start_installer(PackageToInstall{key, signature, PackageClaim{"2026.9.7"}, path, exe});
    EXPECT_FALSE(v.ok) << c.name;
    EXPECT_NE(v.error.find(c.refusal), std::string::npos) << c.name << ": " << v.error;
    EXPECT_FALSE(fs::exists(path)) << c.name << ": the package is removed";
    EXPECT_EQ(read_file(exe), "old program") << c.name;
  }
}
#endif
