#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wren {
namespace {

// Closes the segment's descriptor on every path; the mapping outlives it.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

SharedMemory::~SharedMemory() {
    Unmap();
}

bool SharedMemory::Map(const std::string& name, size_t size) {
    Unmap();
    if (size == 0)
        return false;
    Descriptor fd(shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || st.st_uid != geteuid())
        return false;
    // Growing to the size is harmless when another process already did it; shrinking never
    // happens, so a mapping of another process stays valid.
    if (static_cast<size_t>(st.st_size) < size &&
        ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED)
        return false;
    data_ = p;
    size_ = size;
    return true;
}

void SharedMemory::Unmap() {
    if (data_)
        munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

std::string SharedMemory::NameForUser(std::string_view base) {
    return "/" + std::string(base) + "-" + std::to_string(getuid());
}

}  // namespace wren
