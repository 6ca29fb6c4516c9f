#pragma once
// Named shared memory blocks ("Global\KetTVPVR_Image"): readable and writable by the
// processes of the same user only. "Global\" and "Local\" name the same per-user space.
#include <cstddef>
#include <string>

namespace plat {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    SharedMemory(SharedMemory&& o) noexcept;
    SharedMemory& operator=(SharedMemory&& o) noexcept;

    // Creates the block with size bytes (zero-filled), or opens it when it exists already
    // (alreadyExisted() then tells; an existing block smaller than size is grown).
    bool create(const std::string& name, size_t size);
    // Opens an existing block; false when there is none.
    bool open(const std::string& name, bool writable = true);
    // Unmaps; the block goes away when its last holder closes it.
    void close();

    bool isOpen() const { return data_ != nullptr; }
    bool alreadyExisted() const { return existed_; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string path_;
    void* data_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;
    bool existed_ = false;
};

} // namespace plat
