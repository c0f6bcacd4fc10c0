#include "tools/wrenspf/wrenspf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/resources.h"
#include "profile/huff.h"
#include "profile/profile_text.h"

namespace wren::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUsage =
    "usage: wrenspf pack IN.txt OUT.spf          compress a profile text\n"
    "       wrenspf unpack IN.spf OUT.txt        decompress a profile file\n"
    "       wrenspf version FILE                 print the profile version (text or .spf)\n"
    "       wrenspf resource IN.spf OUT.dll NAME build a resource library carrying IN.spf\n"
    "                                            as the RT_RCDATA resource NAME\n";

bool ReadWholeFile(const std::string& path, Bytes* bytes, std::ostream& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "wrenspf: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        err << "wrenspf: cannot read " << path << "\n";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::ostream& err) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (out)
        out.close();
    if (!out) {
        err << "wrenspf: cannot write " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

bool IsCompressed(const Bytes& bytes) {
    return bytes.size() >= sizeof(profile::kHuffMagic) &&
           std::memcmp(bytes.data(), profile::kHuffMagic, sizeof(profile::kHuffMagic)) == 0;
}

// Decodes a whole compressed profile; anything short of a complete decode is an error.
bool Decode(const std::string& path, const Bytes& bytes, std::string* text, std::ostream& err) {
    profile::CHuff huff;
    const int result = huff.DecodeMemory(bytes.data(), bytes.size());
    switch (result) {
        case profile::CHuff::kComplete:
            text->assign(huff.GetLength(), '\0');
            huff.CopyOut(text->data(), huff.GetLength());
            return true;
        case profile::CHuff::kBadHeader:
            err << "wrenspf: " << path
                << " is not a compressed profile (wrong magic or short header)\n";
            break;
        case profile::CHuff::kBadNodes:
            err << "wrenspf: " << path
                << " is damaged: its code tree is cut short or has a node outside the table\n";
            break;
        case profile::CHuff::kShortStream:
            err << "wrenspf: " << path << " is damaged: its data ends after "
                << huff.GetDecodedCount() << " of " << huff.GetLength() << " bytes\n";
            break;
        default:
            err << "wrenspf: " << path << " does not decode (result " << result << ")\n";
            break;
    }
    return false;
}

int Pack(const std::string& in, const std::string& out, std::ostream& err) {
    Bytes text;
    if (!ReadWholeFile(in, &text, err))
        return 1;
    if (text.size() > 0xFFFFFFFFu) {
        err << "wrenspf: " << in << " is too large for the profile format\n";
        return 1;
    }
    Bytes packed = profile::EncodeProfile(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    return WriteWholeFile(out, packed.data(), packed.size(), err) ? 0 : 1;
}

int Unpack(const std::string& in, const std::string& out, std::ostream& err) {
    Bytes packed;
    if (!ReadWholeFile(in, &packed, err))
        return 1;
    std::string text;
    if (!Decode(in, packed, &text, err))
        return 1;
    return WriteWholeFile(out, text.data(), text.size(), err) ? 0 : 1;
}

int Version(const std::string& path, std::ostream& out, std::ostream& err) {
    Bytes bytes;
    if (!ReadWholeFile(path, &bytes, err))
        return 1;
    std::string text;
    if (IsCompressed(bytes)) {
        if (!Decode(path, bytes, &text, err))
            return 1;
    } else {
        text.assign(bytes.begin(), bytes.end());
    }
    std::ostringstream version;
    version << profile::GetVersion(text.c_str());
    out << version.str() << "\n";
    return 0;
}

int Resource(const std::string& in, const std::string& dll, const std::string& name,
             std::ostream& err) {
    if (name.empty()) {
        err << "wrenspf: the resource name must not be empty\n" << kUsage;
        return 2;
    }
    Bytes packed;
    if (!ReadWholeFile(in, &packed, err))
        return 1;
    std::string text;
    if (!Decode(in, packed, &text, err))
        return 1;

    std::string error;
    if (!WriteResourceLibrary(dll, {ResourceEntry{RT_RCDATA_ID, name, packed}}, &error)) {
        err << "wrenspf: cannot write " << dll << ": " << error << "\n";
        return 1;
    }
    // Read it back the way the driver does, so a library that would not load is never left.
    HMODULE module = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    bool same = false;
    if (module) {
        if (HRSRC found = FindResourceA(module, name.c_str(), RT_RCDATAA)) {
            const DWORD size = SizeofResource(module, found);
            HGLOBAL loaded = LoadResource(module, found);
            const void* data = loaded ? LockResource(loaded) : nullptr;
            same = data && size == packed.size() && std::memcmp(data, packed.data(), size) == 0;
        }
        FreeLibrary(module);
    }
    if (!same) {
        err << "wrenspf: " << dll << " was written but does not read back as resource " << name
            << "\n";
        std::remove(dll.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunWrenspf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
            out << kUsage;
            return 0;
        }
        const std::string command = args.empty() ? std::string() : args[0];
        if (command == "pack" && args.size() == 3)
            return Pack(args[1], args[2], err);
        if (command == "unpack" && args.size() == 3)
            return Unpack(args[1], args[2], err);
        if (command == "version" && args.size() == 2)
            return Version(args[1], out, err);
        if (command == "resource" && args.size() == 4)
            return Resource(args[1], args[2], args[3], err);
        if (command.empty())
            err << "wrenspf: no command given\n";
        else if (command == "pack" || command == "unpack" || command == "version" ||
                 command == "resource")
            err << "wrenspf: wrong number of arguments for " << command << "\n";
        else
            err << "wrenspf: unknown command " << command << "\n";
        err << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "wrenspf: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace wren::tools
