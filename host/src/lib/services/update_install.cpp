/*
 * Turns a downloaded package into the program on disk. A locked file with a random name is first
 * made beside the executable; later its path comes back to be verified, checked to be a program
 * for this platform, and renamed over the executable. Nothing is remembered between the two steps,
 * so the file itself carries the result of the first to the second. The name test rebuilds the
 * prefix the creator used, which lets other code recognise leftovers.
 */
#include "services/update_install.hpp"

#include <cctype>
#include <string>

#include "atomic_file.hpp"
#include "os.hpp"

namespace varnel {

namespace {
// Each byte goes through unsigned char, since a plain char of 0x80 or more may be negative and
// would smear its sign over the result. Nothing is bounds-checked here: the caller must know that
// at + 1 is inside `b`.
unsigned le16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }
}  // namespace

// The minimum sizes guard the fixed offsets: 20 bytes reach the end of the ELF machine field at
// 18, and 0x40 bytes reach the end of the PE offset at 0x3c.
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
    // `pe` comes from the file and can hold any value, so it is compared with the size before the
    // subtraction, which would otherwise wrap. The 26 bytes are the 4-byte mark, the 20-byte COFF
    // header and the 2-byte magic. In a head of 4096 bytes an offset of 4070 still fits and 4071
    // does not.
    if (pe > head.size() || head.size() - pe < 26 || head.substr(pe, 4) != std::string_view("PE\0\0", 4))
      return ExecutableKind::NotExecutable;
    constexpr unsigned kAmd64 = 0x8664, kExecutableImage = 0x0002, kDll = 0x2000, kPe32Plus = 0x20b;
    const unsigned machine = le16(head, pe + 4), flags = le16(head, pe + 22), magic = le16(head, pe + 24);
    // A DLL carries the executable-image flag too, so that flag alone does not make a program.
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

namespace {
std::string download_prefix(const std::filesystem::path& executable) {
  return "." + os::path_to_utf8(executable.filename()) + ".update-";
}

// Six letters or digits, the shape is_download_file_name() expects. A byte of 200 gives 200 % 62 =
// 14, the letter E.
std::string random_name_part() {
  static const char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[6] = {};
  os::random_bytes(bytes, sizeof bytes);
  std::string out;
  for (unsigned char b : bytes) out += letters[b % 62];
  return out;
}
}  // namespace

TempFile create_download_file(const std::filesystem::path& executable) {
  TempFile out;
  const auto folder = executable.parent_path();
  const auto cannot = [&](const std::string& why) {
    return "cannot write to " + os::path_to_utf8(folder) + ": " + why;
  };
  // Just a taken name or a lost lock leads to another try; any other error, such as a folder
  // without write access, ends the loop at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto path = folder / os::path_from_utf8(download_prefix(executable) + random_name_part());
    std::error_code ec;
    os::File file = os::create_new_file(path, ec);
    if (ec == std::errc::file_exists) continue;
    if (!file) {
      out.error = cannot(ec.message());
      return out;
    }
    if (!os::lock_new_file(file)) continue;  // swept away by a starting program: take another name
    out.file = std::move(file);
    out.path = path;
    return out;
  }
  out.error = cannot("no free name");
  return out;
}

bool is_download_file_name(std::string_view name, const std::filesystem::path& executable) {
  const std::string prefix = download_prefix(executable);
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

Verdict install_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                        const std::filesystem::path& download, const std::filesystem::path& executable) {
  const auto fail = [&](std::string error) {
    os::remove_file(download);
    return Verdict{false, std::move(error)};
  };
  // Paths are compared as written, element by element, so another spelling of the same folder is
  // refused as well.
  if (download.parent_path() != executable.parent_path()) return fail("the package is not beside the executable");
  Verdict v = verify_package(pubkey_text, signature_text, claim, download);
  if (!v.ok) return fail("package refused: " + v.error);
  std::error_code ec;
  os::File file = os::open_for_reading(download, ec);
  // Signed for this platform is not enough: a file this system cannot run would leave no
  // program to start.
  std::string head(4096, '\0');
  const std::ptrdiff_t got = file ? os::read_at(file, head.data(), head.size(), 0) : -1;
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (file && executable_kind(head) != kThisExecutableKind) {
    // Closed before fail() deletes the file, because Windows can refuse to delete one that is
    // open.
    file.close();
    return fail("package refused: it is " + std::string(executable_kind_name(executable_kind(head))) + ", not " +
                std::string(executable_kind_name(kThisExecutableKind)));
  }
  if (!file) return fail("cannot prepare the package: " + ec.message());
  // Mode and contents must be settled before the rename: after it, this file is the program, and a
  // crash must not leave that name on unwritten data.
  if (!os::make_executable(file) || !os::flush_to_disk(file)) {
    file.close();
    return fail("cannot prepare the package");
  }
  file.close();
  if (!os::replace_file(download, executable, ec))
    return fail("cannot replace " + os::path_to_utf8(executable) + ": " + ec.message());
  // The rename is an entry in the folder, so the folder is flushed too. The program is already
  // replaced by now, hence the result changes nothing.
  os::flush_folder(executable.parent_path());
  return {true, {}};
}

}  // namespace varnel
