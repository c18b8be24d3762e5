#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Memory a timed read fills in place (no copy): a read given up on keeps the memory it is
// writing into, and the buffer goes on with new memory holding the same bytes.
class DiskReadBuffer {
public:
    explicit DiskReadBuffer(size_t size = 0) : bytes_(std::make_shared<std::vector<uint8_t>>(size)) {}
    uint8_t *data() { return bytes_->data(); }
    size_t size() const { return bytes_->size(); }
    // Hands the current memory over to a read still writing into its bytes [at, at + length),
    // and goes on with new memory holding the other bytes (those are zeros).
    void leave(size_t at, size_t length);
    const std::shared_ptr<std::vector<uint8_t>> &memory() const { return bytes_; }

private:
    std::shared_ptr<std::vector<uint8_t>> bytes_;
};
