// A small block of memory shared by every process of the user that maps the same name (POSIX
// shared memory), as a data section shared between the processes that load a module would be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wren {

class SharedMemory {
  public:
    SharedMemory() = default;
    ~SharedMemory();  // unmaps; the segment stays for the other processes
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Maps `size` bytes of the segment `name` ("/name"), creating it private to the user when
    // missing; new bytes read as zero. False when it cannot be mapped, or when the segment is
    // not the user's own (another user may have made one of that name first).
    bool Map(const std::string& name, size_t size);
    void Unmap();
    bool IsMapped() const { return data_ != nullptr; }
    void* Data() const { return data_; }

    // "/<base>-<user id>": a segment name of the calling user's own.
    static std::string NameForUser(std::string_view base);

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace wren
