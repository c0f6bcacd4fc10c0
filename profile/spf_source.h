// One candidate source of the scanner profile text: a compressed profile file, a compressed
// resource of a resource library, or plain text read from the device.
#pragma once

#include <cstddef>
#include <memory>

namespace wren::profile {

class CHuff;

class CSPFSrc {
  public:
    CSPFSrc() = default;
    virtual ~CSPFSrc();
    CSPFSrc(const CSPFSrc&) = delete;
    CSPFSrc& operator=(const CSPFSrc&) = delete;

    // Opens the file "rb" (false when it cannot) and decodes it; true once opened, whether or not
    // text resulted.
    bool LoadFile(const char* path);
    // Loads the library for its resources only and decodes its RT_RCDATA resource of that name.
    // False when the library cannot be loaded or lacks the resource.
    bool LoadResourceDll(const char* dllPath, const char* resourceName);
    // Plain: the text becomes the size bytes and a NUL. Compressed: LoadCompressedMemory.
    bool LoadMemory(const void* data, size_t size, bool compressed);
    // Decodes the bytes through a stream on a copy in global memory.
    bool LoadCompressedMemory(const void* data, size_t size);

    // 0 without text, else the text's length up to its first NUL plus 1.
    size_t GetTextSize() const;
    bool HasText() const { return GetTextSize() != 0; }
    // Copies size bytes of the text; false without destination or text.
    bool CopyText(char* destination, size_t size) const;
    // The text's "VERSION", 0.0 without text.
    double GetVersion() const;

  private:
    void TakeDecoded(const CHuff& huff);

    std::unique_ptr<char[]> text_;
    size_t capacity_ = 0;  // bytes held by text_, the NUL after the text included
};

}  // namespace wren::profile
