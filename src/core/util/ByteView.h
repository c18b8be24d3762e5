#pragma once
// Bounds-checked little-endian access to a byte buffer read from disk.
// Every parser reads disk bytes through ByteView so that no walk can leave its buffer:
// an access outside the view yields 0 (and `ok()` turns false) instead of reading past the end.
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    ByteView(const char *data, size_t size) : data_(reinterpret_cast<const uint8_t *>(data)), size_(size) {}

    size_t size() const { return size_; }
    const uint8_t *data() const { return data_; }
    bool ok() const { return !failed_; }

    // True when [offset, offset + length) lies inside the view.
    bool has(size_t offset, size_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }

    uint8_t u8(size_t offset) const { return static_cast<uint8_t>(read(offset, 1)); }
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(read(offset, 2)); }
    uint32_t u32(size_t offset) const { return static_cast<uint32_t>(read(offset, 4)); }
    uint64_t u64(size_t offset) const { return read(offset, 8); }
    int32_t i32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    int64_t i64(size_t offset) const { return static_cast<int64_t>(u64(offset)); }

    // Little-endian unsigned value of `length` (0..8) bytes.
    uint64_t uintN(size_t offset, size_t length) const { return read(offset, length); }
    // Sign-extended little-endian value of `length` (1..8) bytes.
    int64_t intN(size_t offset, size_t length) const
    {
        if (length == 0 || length > 8)
            return 0;
        uint64_t v = read(offset, length);
        if (length < 8 && (v >> (length * 8 - 1)) & 1)
            v |= ~uint64_t(0) << (length * 8);
        return static_cast<int64_t>(v);
    }

    // Sub-view [offset, offset + length), clipped to this view.
    ByteView sub(size_t offset, size_t length) const
    {
        if (offset > size_)
            return ByteView(data_ + size_, 0);
        if (length > size_ - offset)
            length = size_ - offset;
        return ByteView(data_ + offset, length);
    }

    bool equals(size_t offset, const char *text, size_t length) const
    {
        return has(offset, length) && std::memcmp(data_ + offset, text, length) == 0;
    }

private:
    uint64_t read(size_t offset, size_t length) const
    {
        if (length > 8 || !has(offset, length)) {
            failed_ = true;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < length; ++i)
            v |= uint64_t(data_[offset + i]) << (8 * i);
        return v;
    }

    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    mutable bool failed_ = false;
};
