#include "profile/spf_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/com.h"
#include "platform/resources.h"
#include "profile/huff.h"
#include "profile/profile_text.h"

namespace wren::profile {

CSPFSrc::~CSPFSrc() = default;

void CSPFSrc::TakeDecoded(const CHuff& huff) {
    if (huff.GetLength() == 0)
        return;
    // Past the decoded bytes the output is zeros, so the text ends with them: a damaged header
    // that declares gigabytes costs only what was decoded.
    const size_t length = std::min(huff.GetLength(), huff.GetDecodedCount());
    auto text = std::unique_ptr<char[]>(new (std::nothrow) char[length + 1]());
    if (!text)
        return;
    huff.CopyOut(text.get(), static_cast<std::uint32_t>(length));
    text_ = std::move(text);
    capacity_ = length + 1;
}

bool CSPFSrc::LoadFile(const char* path) {
    if (!path)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    CHuff huff;
    huff.DecodeFile(file);  // closes the file
    TakeDecoded(huff);
    return true;
}

bool CSPFSrc::LoadResourceDll(const char* dllPath, const char* resourceName) {
    if (!dllPath || !resourceName)
        return false;
    // Loaded as data only: no code of the file runs, and a missing file shows no dialog.
    HMODULE module = LoadLibraryExA(dllPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    bool result = false;
    if (HRSRC resource = FindResourceA(module, resourceName, RT_RCDATAA)) {
        result = true;
        const DWORD size = SizeofResource(module, resource);
        if (HGLOBAL loaded = LoadResource(module, resource)) {
            if (const void* bytes = LockResource(loaded))
                result = LoadCompressedMemory(bytes, size);
        }
    }
    FreeLibrary(module);
    return result;
}

bool CSPFSrc::LoadMemory(const void* data, size_t size, bool compressed) {
    if (!data)
        return false;
    if (compressed)
        return LoadCompressedMemory(data, size);
    auto text = std::unique_ptr<char[]>(new (std::nothrow) char[size + 1]());
    if (!text)
        return false;
    std::memcpy(text.get(), data, size);
    text_ = std::move(text);
    capacity_ = size + 1;
    return true;
}

bool CSPFSrc::LoadCompressedMemory(const void* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return false;
    if (void* target = GlobalLock(block)) {
        if (size)
            std::memcpy(target, data, size);
        GlobalUnlock(block);
    }
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put())) || !stream) {
        GlobalFree(block);
        return false;
    }
    CHuff huff;
    huff.DecodeStream(stream.get());
    TakeDecoded(huff);
    return true;
}

size_t CSPFSrc::GetTextSize() const {
    if (!text_)
        return 0;
    // The buffer always ends with a NUL, so the search stays inside it.
    return std::strlen(text_.get()) + 1;
}

bool CSPFSrc::CopyText(char* destination, size_t size) const {
    if (!destination || !text_)
        return false;
    // Never read past the text's own buffer; a larger destination gets zeros after it.
    const size_t copied = std::min(size, capacity_);
    std::memcpy(destination, text_.get(), copied);
    if (size > copied)
        std::memset(destination + copied, 0, size - copied);
    return true;
}

double CSPFSrc::GetVersion() const {
    if (!text_)
        return 0.0;
    return profile::GetVersion(text_.get());
}

}  // namespace wren::profile
