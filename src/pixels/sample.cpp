#include "pixels/sample.hpp"

#include "base/frame_memory.hpp"

namespace velquin::vornax {

void PixelBuffer::configure(PixelFormat f, uint32_t w, uint32_t h) {
    format = f;
    width = w;
    height = h;
    if (f == PixelFormat::Bgra) {
        plane_count = 1;
        bytes_per_row = {size_t{w} * 4, 0};
        plane_offset = {0, 0};
        plane_height = {h, 0};
        const size_t need = size_t{w} * 4 * h;
        // New memory for a whole frame comes in huge pages where the kernel
        // offers them: four faults for a 1080p frame instead of 2048.
        if (bytes.capacity() < need) {
            bytes = frame_buffer(need);
        } else {
            bytes.resize(need);
        }
    } else {
        // Luma at full size, then one Cb Cr pair per 2 x 2 block.
        size_t luma = size_t{w} * h;
        plane_count = 2;
        bytes_per_row = {w, size_t{(w + 1) / 2} * 2};
        plane_offset = {0, luma};
        plane_height = {h, (h + 1) / 2};
        bytes.resize(luma + bytes_per_row[1] * plane_height[1]);
    }
}

PixelBufferPool::PixelBufferPool(size_t capacity) : shared_(std::make_shared<Shared>()) {
    shared_->capacity = capacity;
}

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->outstanding >= shared_->capacity) return nullptr;
        ++shared_->outstanding;
        if (!shared_->free.empty()) {
            buffer = std::move(shared_->free.back());
            shared_->free.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique<PixelBuffer>();
    std::weak_ptr<Shared> home = shared_;
    return std::shared_ptr<PixelBuffer>(buffer.release(), [home](PixelBuffer* b) {
        std::unique_ptr<PixelBuffer> owned(b);
        if (auto pool = home.lock()) {
            std::lock_guard lock(pool->mutex);
            --pool->outstanding;
            pool->free.push_back(std::move(owned));
        }
    });
}

}  // namespace velquin::vornax
