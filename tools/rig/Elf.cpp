/*
 * Turns a 32-bit little-endian ARM ELF file into a Firmware and answers lookups on it. loadElf
 * holds the whole file in memory and goes over it three times: program headers give the segments,
 * section headers the sections, whose load addresses come from the program headers kept before,
 * and symbol tables the symbols. An unreadable file, a wrong header, a segment past the end or
 * nothing to load fails the load, while unusable section and symbol records are passed over. The
 * lookups scan the vectors in file order and return pointers into them, so these hold only while
 * the Firmware's symbols stay unchanged.
 */
#include "Elf.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rig {

namespace {
// A name that does not demangle, such as a plain C function's, comes back as it stands. The buffer
// comes from malloc, hence the free; free accepts the null of a failure.
std::string demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    std::free(d);
    return out;
}

template <typename T>
bool readAt(const std::vector<uint8_t>& file, size_t offset, T& out) {
    // Subtracting after the first test cannot wrap, where offset + sizeof(T) could. The copy also
    // serves offsets that are not aligned for T.
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}
}  // namespace

const Symbol* Firmware::find(const std::string& name) const {
    // The '(' test lets "update" find "update()" but not "updateIrq()"; of several overloads the
    // first in the table wins.
    for (const Symbol& s : symbols)
        if (s.name == name || (s.name.size() > name.size() && s.name.compare(0, name.size(), name) == 0 &&
                               s.name[name.size()] == '('))
            return &s;
    return nullptr;
}

std::string Firmware::imageName() const {
    // "NAME VERSION" at flash offset 0xC0, as the console build writes it.
    constexpr uint32_t kVersionText = 0xC0;
    for (const Segment& seg : segments) {
        // The first test keeps the subtraction from wrapping for a segment that starts above the
        // text.
        if (kVersionText < seg.address || kVersionText - seg.address >= seg.bytes.size()) continue;
        std::string name;
        // Only a space ends a name: "tiltsand 1.4.0" gives "tiltsand", while a NUL or an
        // unprintable character before the space gives an empty string.
        for (size_t i = kVersionText - seg.address; i < seg.bytes.size() && name.size() < 64; ++i) {
            char c = static_cast<char>(seg.bytes[i]);
            if (c == ' ' || c == '\0') return c == ' ' ? name : std::string();
            if (c < '!' || c > '~') return {};
            name += c;
        }
    }
    return {};
}

const Symbol* Firmware::functionAt(uint32_t address) const {
    // The end is exclusive, so a function symbol of size 0 contains no address.
    for (const Symbol& s : symbols)
        if (s.function && address >= s.address && address < s.address + s.size) return &s;
    return nullptr;
}

bool loadElf(const std::string& path, Firmware& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf32_Ehdr eh;
    if (!readAt(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_ARM) {
        error = path + ": not a 32-bit little-endian ARM ELF file";
        return false;
    }
    // Failures above leave the caller's Firmware untouched; those below leave it partly filled.
    out = Firmware{};
    std::vector<Elf32_Phdr> loads;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        if (!readAt(file, eh.e_phoff + size_t{i} * eh.e_phentsize, ph)) break;
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        if (ph.p_offset > file.size() || file.size() - ph.p_offset < ph.p_filesz) {
            error = path + ": segment beyond the end of the file";
            return false;
        }
        Segment seg;
        seg.address = ph.p_paddr;
        seg.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
        out.segments.push_back(std::move(seg));
    }
    Elf32_Shdr names;
    bool haveNames = eh.e_shstrndx != SHN_UNDEF &&
                     readAt(file, eh.e_shoff + size_t{eh.e_shstrndx} * eh.e_shentsize, names);
    for (unsigned i = 0; i < eh.e_shnum && haveNames; ++i) {
        Elf32_Shdr sh;
        if (!readAt(file, eh.e_shoff + size_t{i} * eh.e_shentsize, sh) || !(sh.sh_flags & SHF_ALLOC) || sh.sh_size == 0)
            continue;
        size_t nameAt = names.sh_offset + sh.sh_name;
        // The name is read as a C string next, so its NUL must lie inside the file.
        if (nameAt >= file.size() || std::memchr(file.data() + nameAt, 0, file.size() - nameAt) == nullptr) continue;
        Section sec;
        sec.name = reinterpret_cast<const char*>(file.data() + nameAt);
        // A section without stored bytes, or outside every loadable segment, keeps its run address
        // as load address. Otherwise, with a segment at file offset 0x5000 and load address
        // 0x3000, a section at offset 0x5100 gets 0x3100.
        sec.address = sec.loadAddress = sh.sh_addr;
        sec.size = sh.sh_size;
        sec.stored = sh.sh_type != SHT_NOBITS;
        // The load address through the segment that holds the section's bytes.
        for (const Elf32_Phdr& ph : loads)
            if (sec.stored && sh.sh_offset >= ph.p_offset && sh.sh_offset + sh.sh_size <= ph.p_offset + ph.p_filesz)
                sec.loadAddress = ph.p_paddr + (sh.sh_offset - ph.p_offset);
        out.sections.push_back(sec);
    }
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh, strtab;
        if (!readAt(file, eh.e_shoff + size_t{i} * eh.e_shentsize, sh) || sh.sh_type != SHT_SYMTAB) continue;
        if (!readAt(file, eh.e_shoff + size_t{sh.sh_link} * eh.e_shentsize, strtab)) continue;
        for (size_t off = sh.sh_offset; off + sizeof(Elf32_Sym) <= sh.sh_offset + sh.sh_size; off += sizeof(Elf32_Sym)) {
            Elf32_Sym sym;
            if (!readAt(file, off, sym)) break;
            size_t nameAt = strtab.sh_offset + sym.st_name;
            if (sym.st_name == 0 || nameAt >= file.size()) continue;
            const char* name = reinterpret_cast<const char*>(file.data() + nameAt);
            // Names starting with '$' are ARM mapping symbols such as $t and $d, which mark code
            // and data rather than name anything.
            if (std::memchr(name, 0, file.size() - nameAt) == nullptr || name[0] == '$') continue;
            Symbol s;
            s.name = demangle(name);
            s.function = ELF32_ST_TYPE(sym.st_info) == STT_FUNC;
            // Bit 0 of a function's value marks Thumb code: 0x1235 becomes 0x1234, the address a
            // PC shows.
            s.address = s.function ? sym.st_value & ~1u : sym.st_value;
            s.size = sym.st_size;
            out.symbols.push_back(std::move(s));
        }
    }
    if (out.segments.empty()) {
        error = path + ": nothing to load";
        return false;
    }
    return true;
}

}  // namespace rig
