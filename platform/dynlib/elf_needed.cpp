/*
 * Reads which libraries an ELF file asks for, using plain file reads so that none of its code is
 * mapped or run. NeededLibraries goes from the ELF header to the program headers, from there to
 * the dynamic section, and last to the string table holding the names. The dynamic section gives
 * that table as a memory address, which FileOffsetOf turns into a file position. A failed read or
 * check on the way gives an empty list.
 */
#include "platform/dynlib/elf_needed.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace qx::modules {

namespace {

// A string table larger than this is not one a loader would accept either.
constexpr size_t kMostStringTable = 16u << 20;
// Bounds the header allocation: 4096 entries of 56 bytes are 229376 bytes.
constexpr size_t kMostProgramHeaders = 4096;

class File {
  public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Read(uint64_t offset, void* out, size_t bytes) const {
        if (fd_ < 0) return false;
        auto* at = static_cast<char*>(out);
        while (bytes > 0) {
            // pread may deliver less than asked, so the loop goes on. End of file counts as
            // failure, which makes Read all or nothing.
            const ssize_t n = ::pread(fd_, at, bytes, static_cast<off_t>(offset));
            if (n <= 0) return false;
            at += n;
            offset += static_cast<uint64_t>(n);
            bytes -= static_cast<size_t>(n);
        }
        return true;
    }

  private:
    int fd_;
};

bool FileOffsetOf(const std::vector<Elf64_Phdr>& headers, uint64_t address, uint64_t* offset) {
    for (const Elf64_Phdr& header : headers) {
        // Comparing before subtracting keeps the unsigned difference from wrapping. The limit is
        // p_filesz because memory beyond it has no bytes in the file. With p_vaddr 0x1000 and
        // p_offset 0x400, address 0x1010 gives offset 0x410.
        if (header.p_type == PT_LOAD && address >= header.p_vaddr &&
            address - header.p_vaddr < header.p_filesz) {
            *offset = header.p_offset + (address - header.p_vaddr);
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> NeededLibraries(const std::string& path) {
    const File file(path);
    Elf64_Ehdr elf{};
    if (!file.Read(0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_ident[EI_DATA] != ELFDATA2LSB ||
        elf.e_phentsize != sizeof(Elf64_Phdr) || elf.e_phnum > kMostProgramHeaders)
        return {};
    std::vector<Elf64_Phdr> headers(elf.e_phnum);
    if (!file.Read(elf.e_phoff, headers.data(), headers.size() * sizeof(Elf64_Phdr))) return {};

    std::vector<Elf64_Dyn> dynamic;
    for (const Elf64_Phdr& header : headers) {
        if (header.p_type != PT_DYNAMIC) continue;
        dynamic.resize(header.p_filesz / sizeof(Elf64_Dyn));
        if (!file.Read(header.p_offset, dynamic.data(), dynamic.size() * sizeof(Elf64_Dyn)))
            return {};
    }
    uint64_t tableAddress = 0, tableSize = 0;
    std::vector<uint64_t> neededAt;
    for (const Elf64_Dyn& entry : dynamic) {
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_STRTAB) tableAddress = entry.d_un.d_ptr;
        if (entry.d_tag == DT_STRSZ) tableSize = entry.d_un.d_val;
        // The value is an offset into the string table, whose own entry may come later, so names
        // are resolved after the loop.
        if (entry.d_tag == DT_NEEDED) neededAt.push_back(entry.d_un.d_val);
    }
    uint64_t tableOffset = 0;
    if (neededAt.empty() || tableSize == 0 || tableSize > kMostStringTable ||
        !FileOffsetOf(headers, tableAddress, &tableOffset))
        return {};
    std::string table(tableSize, '\0');
    if (!file.Read(tableOffset, table.data(), table.size())) return {};

    std::vector<std::string> names;
    for (uint64_t at : neededAt) {
        // An offset outside the table, or a name with no terminator, drops that name only.
        if (at >= table.size()) continue;
        const size_t end = table.find('\0', at);
        if (end == std::string::npos) continue;
        names.push_back(table.substr(at, end - at));
    }
    return names;
}

}  // namespace qx::modules
