/*
 * Compresses and decompresses profile files, prints their version and wraps them in resource
 * libraries, one command per run. RunWrenspf picks the command from the first argument and the
 * argument count, and the command's return value becomes the exit code: 0 for success, 1 for a
 * failed operation, 2 for wrong usage. Unpack streams its input, while the other commands hold the
 * whole file in memory. Every decode result passes through DecodedWhole, which accepts only a
 * complete one. Unpack removes an output it could not finish, and Resource a library that does not
 * read back.
 */
#include "tools/wrenspf/wrenspf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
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

// One read of the whole file when its size is known (a regular file), else chunks as they come.
bool ReadWholeFile(const std::string& path, Bytes* bytes, std::ostream& err) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
    if (!in) {
        err << "wrenspf: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    bytes->clear();
    // Stays or becomes -1 when the input cannot seek, such as a pipe, which selects the growing
    // buffer below.
    long size = -1;
    if (std::fseek(in.get(), 0, SEEK_END) == 0) {
        size = std::ftell(in.get());
        if (std::fseek(in.get(), 0, SEEK_SET) != 0)
            size = -1;
    }
    size_t have = 0;
    // The extra byte lets a file of known size end in one pass: 1000 bytes read into 1001 leave
    // the buffer short of full, and the loop stops without growing it. An empty file or an unknown
    // size starts at 65536 bytes.
    bytes->resize(size > 0 ? static_cast<size_t>(size) + 1 : 64 * 1024);
    for (;;) {
        const size_t got = std::fread(bytes->data() + have, 1, bytes->size() - have, in.get());
        have += got;
        // fread returns less than asked only at the end or on an error, so a full buffer means
        // there may be more. A 100000-byte pipe fills 65536, doubles the buffer to 131072, and
        // stops at 100000.
        if (have < bytes->size())
            break;  // end of file or an error
        bytes->resize(bytes->size() * 2);
    }
    // A short read looks the same for both causes, so the error flag has to be asked before the
    // bytes count as the whole file.
    if (std::ferror(in.get())) {
        err << "wrenspf: cannot read " << path << "\n";
        return false;
    }
    // Cuts off the unused tail, so the size of bytes is exactly what was read.
    bytes->resize(have);
    return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::ostream& err) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // With size 0 nothing is written, and the result is an empty file.
    if (out && size)
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, and a failure there sets the stream's state, so the close has to
    // come before the final check.
    if (out)
        out.close();
    if (!out) {
        err << "wrenspf: cannot write " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

// The size test comes first so that memcmp never reads past the end of a file shorter than the
// magic.
bool IsCompressed(const Bytes& bytes) {
    return bytes.size() >= sizeof(profile::kHuffMagic) &&
           std::memcmp(bytes.data(), profile::kHuffMagic, sizeof(profile::kHuffMagic)) == 0;
}

// Anything short of a complete decode is an error, said in the user's terms.
bool DecodedWhole(const std::string& path, const profile::CHuff& huff, int result,
                  std::ostream& err) {
    switch (result) {
        case profile::CHuff::kComplete:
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
        // Results without a case of their own still count as failures and are shown by number.
        default:
            err << "wrenspf: " << path << " does not decode (result " << result << ")\n";
            break;
    }
    return false;
}

// Decodes a whole compressed profile held in memory into huff.
bool Decode(const std::string& path, const Bytes& bytes, profile::CHuff& huff, std::ostream& err) {
    // huff is passed by reference and the decode runs before the body of DecodedWhole, so the
    // counts in its message are those of this decode.
    return DecodedWhole(path, huff, huff.DecodeMemory(bytes.data(), bytes.size()), err);
}

int Pack(const std::string& in, const std::string& out, std::ostream& err) {
    Bytes text;
    if (!ReadWholeFile(in, &text, err))
        return 1;
    // The largest text let through is 4294967295 bytes, the highest count that 32 bits hold.
    if (text.size() > 0xFFFFFFFFu) {
        err << "wrenspf: " << in << " is too large for the profile format\n";
        return 1;
    }
    Bytes packed = profile::EncodeProfile(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    return WriteWholeFile(out, packed.data(), packed.size(), err) ? 0 : 1;
}

// Decodes as it reads and writes as it decodes, so memory stays small whatever the file's size.
// A file that does not decode whole leaves no output behind.
int Unpack(const std::string& in, const std::string& out, std::ostream& err) {
    std::FILE* input = std::fopen(in.c_str(), "rb");
    if (!input) {
        err << "wrenspf: cannot open " << in << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::fopen(out.c_str(), "wb"),
                                                           &std::fclose);
    if (!output) {
        err << "wrenspf: cannot write " << out << ": " << std::strerror(errno) << "\n";
        std::fclose(input);
        return 1;
    }
    // Keeps the errno of the first failed write, because later library calls may change errno
    // before the message is printed.
    int writeError = 0;
    profile::CHuff huff;
    const int result = huff.DecodeFile(input, [&](const char* data, size_t size) {
        if (std::fwrite(data, 1, size, output.get()) == size)
            return true;
        writeError = errno;
        return false;
    });
    // Buffered data may reach the disk only at fclose, so a full disk can first show here.
    // release() gives up ownership to prevent a second close; after a failed write this is skipped
    // and the handle stays with output.
    if (!writeError && std::fclose(output.release()) != 0)
        writeError = errno;
    // Write errors are tested before the decode result, so a full disk is not reported as a
    // damaged input file.
    if (writeError) {
        err << "wrenspf: cannot write " << out << ": " << std::strerror(writeError) << "\n";
    } else if (DecodedWhole(in, huff, result, err)) {
        return 0;
    }
    // Closes the file if a write error left it open, since Windows does not normally delete a file
    // that is still open. After the fclose above it does nothing.
    output.reset();
    std::remove(out.c_str());
    return 1;
}

int Version(const std::string& path, std::ostream& out, std::ostream& err) {
    Bytes bytes;
    if (!ReadWholeFile(path, &bytes, err))
        return 1;
    std::string text;
    // Text and compressed input are told apart by the magic alone, so the file's extension plays
    // no part.
    if (IsCompressed(bytes)) {
        profile::CHuff huff;
        if (!Decode(path, bytes, huff, err))
            return 1;
        // When nothing was decoded, text stays empty and the decoded data pointer is not used.
        if (huff.GetDecodedCount())
            text.assign(huff.GetDecodedData(), huff.GetDecodedCount());
    } else {
        text.assign(bytes.begin(), bytes.end());
    }
    // A fresh stream formats the version, so flags or precision set on out cannot change how it
    // looks.
    std::ostringstream version;
    version << profile::GetVersion(text.c_str());
    out << version.str() << "\n";
    return 0;
}

int Resource(const std::string& in, const std::string& dll, const std::string& name,
             std::ostream& err) {
    // An empty name counts as a usage error, so it returns 2 with the usage text before any file
    // is read.
    if (name.empty()) {
        err << "wrenspf: the resource name must not be empty\n" << kUsage;
        return 2;
    }
    Bytes packed;
    if (!ReadWholeFile(in, &packed, err))
        return 1;
    // This decode is only a check that the input is a whole profile; the library receives the
    // packed bytes as they were read.
    profile::CHuff huff;
    if (!Decode(in, packed, huff, err))
        return 1;

    std::string error;
    if (!WriteResourceLibrary(dll, {ResourceEntry{RT_RCDATA_ID, name, packed}}, &error)) {
        err << "wrenspf: cannot write " << dll << ": " << error << "\n";
        return 1;
    }
    // Read it back the way the driver does, so a library that would not load is never left.
    HMODULE module = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Stays false unless the library loads, the resource is found, and both its size and its bytes
    // match.
    bool same = false;
    if (module) {
        if (HRSRC found = FindResourceA(module, name.c_str(), RT_RCDATAA)) {
            const DWORD size = SizeofResource(module, found);
            HGLOBAL loaded = LoadResource(module, found);
            const void* data = loaded ? LockResource(loaded) : nullptr;
            // Sizes are compared before memcmp so that it stays inside both buffers. The locked
            // data belongs to the loaded module, so this must happen before FreeLibrary.
            same = data && size == packed.size() && std::memcmp(data, packed.data(), size) == 0;
        }
        FreeLibrary(module);
    }
    if (!same) {
        err << "wrenspf: " << dll << " was written but does not read back as resource " << name
            << "\n";
        // The module has been freed by now; while it was loaded, Windows would refuse to delete
        // the file.
        std::remove(dll.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunWrenspf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        // Help is recognised only as the sole argument; "help pack" is reported as an unknown
        // command.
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
        // Reached when no command matched with its exact argument count, so a known name here
        // means the count was wrong.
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
        // Exceptions, such as running out of memory on a huge file, become a message and exit code
        // 1.
        err << "wrenspf: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace wren::tools
