#include "disk/DiskReadBuffer.h"

#include <algorithm>

void DiskReadBuffer::leave(size_t at, size_t length)
{
    const std::vector<uint8_t> &left = *bytes_;
    auto fresh = std::make_shared<std::vector<uint8_t>>(left.size());
    std::copy(left.begin(), left.begin() + std::ptrdiff_t(at), fresh->begin());
    std::copy(left.begin() + std::ptrdiff_t(at + length), left.end(), fresh->begin() + std::ptrdiff_t(at + length));
    bytes_ = std::move(fresh);
}
