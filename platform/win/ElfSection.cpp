// The ELF reader: file header, section headers and section names, each read bounded by the
// file's length.
#include "ElfSection.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "WinError.h"

namespace {

// The section never holds more than one version table, whose length is a 16-bit field.
constexpr uint64_t maxSectionSize = 0xFFFF;

// Owns a read-only descriptor. size must be set from fstat before read is used, since every read
// is bounded by it.
class File {
public:
    explicit File(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd >= 0)
            ::close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd;
    uint64_t size = 0;

    // Reads exactly `length` bytes at `offset`, which must lie inside the file.
    bool read(uint64_t offset, void* into, uint64_t length) const {
        // Written as length > size - offset so that the check cannot overflow; offset 10 and
        // length 8 in a 16-byte file give 8 > 6, and the read fails.
        if (offset > size || length > size - offset)
            return false;
        auto* out = static_cast<uint8_t*>(into);
        while (length > 0) {
            const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
            // A pread interrupted by a signal is retried. A return of 0 (end of file) fails
            // instead of looping.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got, offset += got, length -= got;
        }
        return true;
    }
};

// Maps the errno of open or fstat to the codes of WinError.h. Anything other than a missing path
// or a refused permission becomes ERROR_READ_FAULT.
uint32_t openError(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return ERROR_READ_FAULT;
    }
}

}  // namespace

bool readElfSection(const std::string& path, const std::string& sectionName, std::vector<uint8_t>& contents,
                    uint32_t& error) {
    File file(path);
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        error = openError(errno);
        return false;
    }
    file.size = static_cast<uint64_t>(info.st_size);

    Elf64_Ehdr header;
    // Set before the header checks, so every format failure below reports ERROR_BAD_EXE_FORMAT
    // unless a later step overwrites it.
    error = ERROR_BAD_EXE_FORMAT;
    if (!file.read(0, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return false;

    const auto sectionHeader = [&](unsigned index, Elf64_Shdr& section) {
        return file.read(header.e_shoff + uint64_t(index) * sizeof(Elf64_Shdr), &section, sizeof(section));
    };
    Elf64_Shdr names;
    // Section names are read by offset from this table, so it must be a string table.
    if (!sectionHeader(header.e_shstrndx, names) || names.sh_type != SHT_STRTAB)
        return false;

    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!sectionHeader(i, section))
            return false;
        // Skips names whose offset lies outside the string table, or too near its end to hold
        // sectionName plus a terminating NUL.
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < sectionName.size() + 1)
            continue;
        std::string name(sectionName.size() + 1, '\0');
        if (!file.read(names.sh_offset + section.sh_name, name.data(), name.size()))
            return false;
        // One byte more than the wanted name is read and must be NUL, so ".data" does not match
        // ".data1".
        if (name.compare(0, sectionName.size(), sectionName) != 0 || name.back() != '\0')
            continue;
        // The first section with the name decides the result. An empty section, a SHT_NOBITS
        // section or one over maxSectionSize gives ERROR_INVALID_DATA, and the search does not go
        // on.
        if (section.sh_type == SHT_NOBITS || section.sh_size == 0 || section.sh_size > maxSectionSize) {
            error = ERROR_INVALID_DATA;
            return false;
        }
        contents.resize(section.sh_size);
        if (!file.read(section.sh_offset, contents.data(), section.sh_size)) {
            // Emptied on a failed read, so the caller is not left with part of a section.
            contents.clear();
            return false;
        }
        return true;
    }
    // Reached when no section carries the name.
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return false;
}
