/*
 * Decides whether a downloaded package may become the program, and then makes it so. The manifest
 * gives a version, an address and a signature; the download goes into a locked file beside the
 * executable; verify_package() checks that file against the public key and the claimed version and
 * platform. install_package() runs that check itself before it looks at the file's format and
 * renames it into place, so it does not depend on an earlier verification. Failures travel back as
 * a Verdict or an error text, and the one thing kept between calls is whether libsodium started.
 */
#include "updater.hpp"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "atomic_file.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {

// libsodium must be initialised before its other calls. The static runs sodium_init() once, even
// with several threads, and keeps the answer; a repeated initialisation returns 1, which is why
// the test is >= 0.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// `error` may be null when the caller does not want the reason.
bool set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Strict base64 (standard alphabet, padded): the whole text must decode.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, size_t max_len) {
  if (!sodium_ready() || text.empty()) return std::nullopt;
  std::vector<unsigned char> out(max_len);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot read and still reports
  // success, so the end must be compared with the end of the text. Data longer than `max_len`
  // fails as well.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The views point into `text`, which must outlive them. Blank lines at the end are dropped but
// those in between are kept, since the parsers find their lines by position: "a\r\n\nb\n\n" gives
// "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix. The global signature covers the comment without the
// prefix, so cutting one character more or less would make a good signature fail.
constexpr std::string_view kTrusted = "trusted comment: ";

// A configured or served text may be the minisign file itself or its base64 (as release tools write it).
std::optional<std::string> unwrap_file_text(std::string_view text, size_t max_len) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  // Base64 is accepted on a single line; several lines without the leading comment are neither
  // form.
  if (text.find('\n') != std::string_view::npos) return std::nullopt;
  auto decoded = decode_base64(text, max_len);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!std::string_view(inner).starts_with(kUntrusted)) return std::nullopt;
  return inner;
}

// `out` is reset before the digits are read, so it changes even when a later character is refused.
// Lengths of at most four, as used below, keep it far from overflow.
bool parse_digits(std::string_view s, int min_len, int max_len, int& out) {
  if (static_cast<int>(s.size()) < min_len || static_cast<int>(s.size()) > max_len) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// One version field as digits without leading zeros; unreadable gives "0".
std::string_view field_number(std::string_view field) {
  // An empty field arises when one version has fewer fields than the other, or from two dots in a
  // row.
  if (field.empty()) return "0";
  for (char c : field)
    if (c < '0' || c > '9') return "0";
  while (field.size() > 1 && field.front() == '0') field.remove_prefix(1);
  return field;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS(.frac)?(Z|z|±HH:MM)
  int y, mo, d, h, mi, s;
  // Twenty characters is "2026-09-10T12:00:00Z", the shortest form. Testing that first makes the
  // indexes and the substr() calls below valid, as substr() throws when its start lies past the
  // end.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' ||
      t[16] != ':') {
    return false;
  }
  if (!parse_digits(t.substr(0, 4), 4, 4, y) || !parse_digits(t.substr(5, 2), 2, 2, mo) ||
      !parse_digits(t.substr(8, 2), 2, 2, d) || !parse_digits(t.substr(11, 2), 2, 2, h) ||
      !parse_digits(t.substr(14, 2), 2, 2, mi) || !parse_digits(t.substr(17, 2), 2, 2, s)) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it is used as an index into kDays; the order of these conditions
  // matters.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 60) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  // What follows the seconds is an optional fraction and then a required zone: ".25+09:00" loses
  // ".25" and leaves six characters for the offset test.
  std::string_view rest = t.substr(19);
  if (!rest.empty() && rest.front() == '.') {
    size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 1) return false;
    rest.remove_prefix(n);
  }
  if (rest == "Z" || rest == "z") return true;
  int zh, zm;
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
         parse_digits(rest.substr(1, 2), 2, 2, zh) && parse_digits(rest.substr(4, 2), 2, 2, zm) && zh <= 23 && zm <= 59;
}

// The length limit counts a leading "v". A dot needs a digit before it and the text must end in a
// digit, so "v", "1..2", "1." and "1.2-rc1" are all refused.
bool is_plain_version(std::string_view v) {
  if (v.size() > kMaxVersionLength) return false;
  if (v.starts_with('v') || v.starts_with('V')) v.remove_prefix(1);
  // Digit runs joined by single dots: no empty field, no suffix, nothing else.
  bool field_has_digit = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      field_has_digit = true;
    } else if (c == '.' && field_has_digit) {
      field_has_digit = false;
    } else {
      return false;
    }
  }
  return field_has_digit;
}

// Accepts any text, since unreadable fields become "0"; a result that means something needs
// versions that passed is_plain_version(). "1.02" and "1.2" are equal, and "1.10" is above "1.9"
// because "10" has more digits.
int compare_versions(std::string_view a, std::string_view b) {
  if (a.starts_with('v') || a.starts_with('V')) a.remove_prefix(1);
  if (b.starts_with('v') || b.starts_with('V')) b.remove_prefix(1);
  while (!a.empty() || !b.empty()) {
    const size_t da = a.find('.'), db = b.find('.');
    const std::string_view fa = field_number(a.substr(0, da)), fb = field_number(b.substr(0, db));
    if (fa.size() != fb.size()) return fa.size() < fb.size() ? -1 : 1;
    if (const int c = fa.compare(fb); c != 0) return c < 0 ? -1 : 1;
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
  }
  return 0;
}

bool is_https_url(std::string_view url) { return is_openable_url(url) && url_scheme(url) == "https"; }

ManifestResult parse_manifest(std::string_view text, std::string_view platform_key) {
  using nlohmann::json;
  // The size is tested before parsing, which bounds the memory and time one answer can cost.
  if (text.size() > kMaxManifestBytes) return {std::nullopt, "manifest too large"};
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {std::nullopt, "manifest is not a JSON object"};

  ReleaseManifest m;
  const auto text_field = [&](const json& obj, const char* key, std::string& out) -> int {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return 0;
    if (!it->is_string()) return -1;
    out = it->get<std::string>();
    return 1;
  };
  // A wrong type in "version" gives -1 and so skips the fallback to "name": it is reported, not
  // covered up.
  int got = text_field(doc, "version", m.version);
  if (got == 0) got = text_field(doc, "name", m.version);
  if (got < 0) return {std::nullopt, "manifest version is not text"};
  if (m.version.empty()) return {std::nullopt, "manifest has no version"};
  // A pre-release suffix or markup is refused rather than read as some other version.
  if (!is_plain_version(m.version)) return {std::nullopt, "manifest version is not a plain dotted version"};
  if (text_field(doc, "notes", m.notes) < 0) return {std::nullopt, "manifest notes are not text"};
  // A missing date is accepted and stays empty, but a date that is present must be valid, so an
  // empty string is refused.
  if (const int d = text_field(doc, "pub_date", m.pub_date); d < 0 || (d > 0 && !is_rfc3339_date_time(m.pub_date))) {
    return {std::nullopt, "manifest pub_date is not a date-time"};
  }

  const json* entry = &doc;
  // Once "platforms" is there, it alone decides: a platform it does not list is an error, even if
  // the top level has a url.
  if (auto p = doc.find("platforms"); p != doc.end() && !p->is_null()) {
    if (!p->is_object()) return {std::nullopt, "manifest platforms is not an object"};
    auto e = p->find(std::string(platform_key));
    if (e == p->end()) return {std::nullopt, "manifest has no package for " + std::string(platform_key)};
    if (!e->is_object()) return {std::nullopt, "manifest platform entry is not an object"};
    entry = &*e;
  }
  if (text_field(*entry, "url", m.url) <= 0 || m.url.empty()) return {std::nullopt, "manifest has no package url"};
  // Spaces and line breaks alone count as no signature. Whether the text is a real signature is
  // left to parse_minisign_signature().
  if (text_field(*entry, "signature", m.signature) <= 0 || trim(m.signature).empty()) {
    return {std::nullopt, "manifest has no package signature"};
  }
  if (!is_https_url(m.url)) return {std::nullopt, "package url is not an https address"};
  if (m.signature.size() > kMaxSignatureBytes) return {std::nullopt, "package signature too long"};
  return {std::move(m), {}};
}

// Three forms are brought to one two-line text before the checks: the key file, its base64, and
// the key line alone. The decoded line is 42 bytes: 2 for the algorithm, 8 for the key id and 32
// for the Ed25519 key.
std::optional<MinisignKey> parse_minisign_key(std::string_view text, std::string* error) {
  std::string_view line = trim(text);
  std::optional<std::string> file;
  if (line.starts_with(kUntrusted) || line.find('\n') == std::string_view::npos) {
    // A bare key line decodes to 42 bytes; otherwise it may be the base64 of the whole file.
    if (!line.starts_with(kUntrusted)) {
      // A lone key line gets an empty comment line put before it, so that the code below can treat
      // it like a file.
      if (auto raw = decode_base64(line, 64); raw && raw->size() == 42)
        file = std::string("untrusted comment:\n") + std::string(line);
    }
    if (!file) file = unwrap_file_text(line, 512);
  }
  if (!file) {
    set_error(error, "public key is not a minisign key");
    return std::nullopt;
  }
  const auto lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    set_error(error, "public key file must have a comment and a key line");
    return std::nullopt;
  }
  auto raw = decode_base64(trim(lines[1]), 64);
  if (!raw || raw->size() != 42) {
    set_error(error, "public key is not valid base64 of 42 bytes");
    return std::nullopt;
  }
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    set_error(error, "public key algorithm is not Ed25519");
    return std::nullopt;
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Expects the four lines of a minisign file: a comment, the signature, the trusted comment and the
// global signature. The second line decodes to 74 bytes, which are 2 for the algorithm, 8 for the
// key id and 64 for the signature. This only takes the text apart; nothing is verified until
// check_signed().
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text, std::string* error) {
  if (text.size() > kMaxSignatureBytes) {
    set_error(error, "signature too long");
    return std::nullopt;
  }
  const auto file = unwrap_file_text(text, kMaxSignatureBytes);
  if (!file) {
    set_error(error, "signature is not a minisign signature");
    return std::nullopt;
  }
  const auto lines = split_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    set_error(error, "signature file must have four lines");
    return std::nullopt;
  }
  auto sig = decode_base64(lines[1], 128);
  if (!sig || sig->size() != 74) {
    set_error(error, "signature is not valid base64 of 74 bytes");
    return std::nullopt;
  }
  auto global = decode_base64(lines[3], 128);
  if (!global || global->size() != 64) {
    set_error(error, "global signature is not valid base64 of 64 bytes");
    return std::nullopt;
  }
  MinisignSignature s;
  // "ED" means that the signature covers a BLAKE2b hash of the file, "Ed" that it covers the
  // file's own bytes. The flag chooses what the verify functions hand to check_signed().
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else {
    set_error(error, "unsupported signature algorithm");
    return std::nullopt;
  }
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

namespace {

// `message` is what was actually signed, the hash or the raw bytes, so the caller must have
// followed `sig.prehashed`. Both signatures have to hold before the answer is ok.
Verdict check_signed(const MinisignKey& key, const MinisignSignature& sig, const unsigned char* message, size_t len) {
  if (!sodium_ready()) return {false, "crypto library unavailable"};
  // The key id is a label and proves nothing; comparing it first gives a clearer error when
  // another key was used.
  if (sodium_memcmp(key.key_id.data(), sig.key_id.data(), 8) != 0)
    return {false, "signature key id does not match the public key"};
  if (crypto_sign_verify_detached(sig.signature.data(), message, len, key.key.data()) != 0) {
    return {false, "signature verification failed"};
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment. This ties
  // the comment to this one signature, so a version and platform signed for another package cannot
  // be moved here.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
    return {false, "trusted comment signature verification failed"};
  }
  return {true, {}};
}

}  // namespace

Verdict verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content) {
  if (!sodium_ready()) return {false, "crypto library unavailable"};
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  if (!sig.prehashed) return check_signed(key, sig, data, content.size());
  // The hash length is part of the BLAKE2b result, so it must be the same 64 bytes the signer
  // used; a shorter hash is not a prefix of the longer one.
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, data, content.size(), nullptr, 0);
  return check_signed(key, sig, hash, sizeof hash);
}

Verdict verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file) {
  if (!sodium_ready()) return {false, "crypto library unavailable"};
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {false, "cannot read the package: " + std::string(std::strerror(errno))};
  struct stat st {};
  // fstat() asks about the open descriptor, so the type and size belong to the very file read
  // below, whatever happens to the path meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {false, "the package is not a regular file"};
  }
  Verdict verdict;
  if (sig.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // Reading in blocks of 64 KiB keeps memory use the same for a package of any size.
    std::vector<unsigned char> buf(64 * 1024);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0)
      crypto_generichash_update(&state, buf.data(), static_cast<size_t>(n));
    // read() gives 0 at the end and -1 on an error. Without this test, a failed read would pass
    // for the end of the file and be reported as a bad signature.
    if (n < 0) {
      ::close(fd);
      return {false, "cannot read the package: " + std::string(std::strerror(errno))};
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    verdict = check_signed(key, sig, hash, sizeof hash);
  } else if (st.st_size == 0) {
    verdict = check_signed(key, sig, nullptr, 0);
  } else {
    // A legacy signature covers the raw bytes: map the file rather than copying it into memory.
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      ::close(fd);
      return {false, "cannot map the package"};
    }
    // The check reads straight from the mapping, so it must finish before munmap().
    verdict = check_signed(key, sig, static_cast<const unsigned char*>(map), static_cast<size_t>(st.st_size));
    munmap(map, static_cast<size_t>(st.st_size));
  }
  ::close(fd);
  return verdict;
}

// Looks for fields such as "version:1.2.0 platform:linux-x86_64", split at spaces or tabs. Words
// without a colon and unknown names are skipped. Both values must equal the claim exactly, so
// "v1.2.0" does not match "1.2.0". This stops a correctly signed package from being passed off as
// another version or platform.
Verdict check_trusted_comment(std::string_view comment, const PackageClaim& claim) {
  std::optional<std::string_view> version, platform;
  size_t pos = 0;
  while (pos < comment.size()) {
    // The last field has no separator after it, so npos is cut down to the length. `pos` then
    // becomes one more than the length, which ends the loop.
    const size_t end = std::min(comment.find_first_of(" \t", pos), comment.size());
    const std::string_view field = comment.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, colon);
    auto* slot = name == "version" ? &version : name == "platform" ? &platform : nullptr;
    if (!slot) continue;
    // A repeated name is refused even with the same value, so there is no question of which one
    // counts.
    if (*slot) return {false, "the signature names its " + std::string(name) + " twice"};
    *slot = field.substr(colon + 1);
  }
  if (!version) return {false, "the signature names no version"};
  if (*version != claim.version)
    return {false, "the signature is for version " + std::string(*version) + ", not " + claim.version};
  if (!platform) return {false, "the signature names no platform"};
  if (*platform != claim.platform)
    return {false, "the signature is for platform " + std::string(*platform) + ", not " + claim.platform};
  return {true, {}};
}

namespace {
unsigned le16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }
}  // namespace

// Goes by the file's own header, not its name. An ELF file must be 64-bit, little-endian, for
// x86-64 and of type ET_EXEC or ET_DYN; an object file, which is type 1, becomes ElfOther.
ExecutableKind executable_kind(std::string_view head) {
  if (head.size() >= 20 && head.starts_with("\x7f"
                                            "ELF")) {
    constexpr unsigned kEt_Exec = 2, kEt_Dyn = 3, kEm_X86_64 = 62;
    const bool le64 = head[4] == 2 && head[5] == 1;  // ELFCLASS64, ELFDATA2LSB
    const unsigned type = le16(head, 16);
    const bool runnable = type == kEt_Exec || type == kEt_Dyn;  // position-independent programs are ET_DYN
    return le64 && runnable && le16(head, 18) == kEm_X86_64 ? ExecutableKind::ElfX86_64 : ExecutableKind::ElfOther;
  }
  if (head.size() >= 0x40 && head.starts_with("MZ")) {
    const uint32_t pe = le32(head, 0x3c);
    // A PE header that lies beyond the bytes given also yields NotExecutable, so the caller must
    // pass enough of the file's start.
    if (pe > head.size() || head.size() - pe < 26 || head.substr(pe, 4) != std::string_view("PE\0\0", 4))
      return ExecutableKind::NotExecutable;
    constexpr unsigned kAmd64 = 0x8664, kExecutableImage = 0x0002, kDll = 0x2000, kPe32Plus = 0x20b;
    const unsigned machine = le16(head, pe + 4), flags = le16(head, pe + 22), magic = le16(head, pe + 24);
    const bool program = (flags & kExecutableImage) && !(flags & kDll);
    return machine == kAmd64 && program && magic == kPe32Plus ? ExecutableKind::PeX64 : ExecutableKind::PeOther;
  }
  return ExecutableKind::NotExecutable;
}

std::string_view executable_kind_name(ExecutableKind kind) {
  switch (kind) {
    case ExecutableKind::ElfX86_64:
      return "an ELF x86-64 program";
    case ExecutableKind::ElfOther:
      return "an ELF file for another machine or not a program";
    case ExecutableKind::PeX64:
      return "a Windows x64 program";
    case ExecutableKind::PeOther:
      return "a Windows file for another machine or not a program";
    case ExecutableKind::NotExecutable:
      break;
  }
  return "not a program";
}

// The order matters: the trusted comment is text from the server until verify_minisign_file() has
// accepted the global signature over it, and only then are its version and platform compared.
Verdict verify_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                       const std::filesystem::path& file) {
  std::string error;
  const auto key = parse_minisign_key(pubkey_text, &error);
  if (!key) return {false, error};
  const auto sig = parse_minisign_signature(signature_text, &error);
  if (!sig) return {false, error};
  Verdict v = verify_minisign_file(*key, *sig, file);
  if (!v.ok) return v;
  return check_trusted_comment(sig->trusted_comment, claim);
}

namespace {
std::string download_prefix(const std::filesystem::path& executable) {
  return "." + executable.filename().string() + ".update-";
}
}  // namespace

TempFile create_download_file(const std::filesystem::path& executable) {
  TempFile out;
  const auto folder = executable.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    // mkostemp() writes the chosen letters over the six X's, so `pattern` must be a modifiable
    // string and afterwards holds the real path. It creates the file exclusively and tries other
    // names by itself, which is why a failure ends the function.
    std::string pattern = (folder / (download_prefix(executable) + "XXXXXX")).string();
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      out.error = "cannot write to " + folder.string() + ": " + std::strerror(errno);
      return out;
    }
    if (!lock_new_file(fd)) continue;  // swept away by a starting program: take another name
    out.fd = fd;
    out.path = pattern;
    return out;
  }
  out.error = "cannot write to " + folder.string() + ": no free name";
  return out;
}

// The exact length is tested first, so precisely six characters remain after the prefix. For a
// program called "app", ".app.update-a1B2c3" matches and ".app.update-a1B2" does not.
bool is_download_file_name(std::string_view name, const std::filesystem::path& executable) {
  const std::string prefix = download_prefix(executable);
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

Verdict install_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                        const std::filesystem::path& download, const std::filesystem::path& executable) {
  // The message is put together before the call, so strerror() in an argument sees errno before
  // unlink() can change it.
  const auto fail = [&](std::string error) {
    ::unlink(download.c_str());
    return Verdict{false, std::move(error)};
  };
  if (download.parent_path() != executable.parent_path()) return fail("the package is not beside the executable");
  Verdict v = verify_package(pubkey_text, signature_text, claim, download);
  if (!v.ok) return fail("package refused: " + v.error);
  const int fd = ::open(download.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Signed for this platform is not enough: a file this system cannot run would leave no
  // program to start.
  std::string head(4096, '\0');
  const ssize_t got = fd >= 0 ? ::pread(fd, head.data(), head.size(), 0) : -1;
  // A short file leaves a shorter head, and a failed read leaves an empty one, which counts as
  // "not a program".
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (fd >= 0 && executable_kind(head) != kThisExecutableKind) {
    ::close(fd);
    return fail("package refused: it is " + std::string(executable_kind_name(executable_kind(head))) + ", not " +
                std::string(executable_kind_name(kThisExecutableKind)));
  }
  // The download was created for its owner alone, so it needs 0755 before it can be run. fsync()
  // comes before the rename so that a crash cannot leave the program's name on data that never
  // reached the disk.
  if (fd < 0 || fchmod(fd, 0755) != 0 || fsync(fd) != 0) {
    // Saved before close(), which may set errno itself.
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return fail("cannot prepare the package: " + why);
  }
  ::close(fd);
  // rename() swaps the name in one step, so a start at any moment finds the old program or the new
  // one. A running process keeps the old file until it ends.
  if (::rename(download.c_str(), executable.c_str()) != 0)
    return fail("cannot replace " + executable.string() + ": " + std::strerror(errno));
  // Makes the rename itself last through a power cut. It is done where possible: the new program
  // is already in place, so a failure here does not change the answer.
  if (const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return {true, {}};
}

}  // namespace varnel
