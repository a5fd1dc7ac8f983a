// The renderer's data-parallel pool: one process-wide pool of worker threads
// that per-pixel work splits into chunks of rows. A chunk's body writes only
// its own rows and reads nothing another chunk writes, so a frame comes out
// the same for every split and every number of threads. Loops from several
// threads take turns; a loop started inside a chunk runs on its caller.
// Bodies must not throw.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace velquin::render {

using RowChunkFn = void (*)(void* ctx, int64_t first, int64_t last);

// Runs fn(ctx, first, last) over [begin, end) cut into chunks of `grain`
// rows (the last may be shorter; a grain below 1 counts as 1), on the pool;
// returns when all are done. The cut depends only on the range and the grain.
void parallel_rows_raw(int64_t begin, int64_t end, int64_t grain, RowChunkFn fn, void* ctx);

template <class Body>
void parallel_rows(int64_t begin, int64_t end, int64_t grain, Body&& body) {
    using B = std::remove_reference_t<Body>;
    parallel_rows_raw(
        begin, end, grain,
        [](void* ctx, int64_t first, int64_t last) { (*static_cast<B*>(ctx))(first, last); },
        static_cast<void*>(&body));
}

// Rows per chunk for rows `cols` pixels wide, so that a chunk holds about
// `pixels` pixels (at least one row).
int64_t rows_for_pixels(int64_t cols, int64_t pixels);

// Boxes of fewer pixels than this are done on the calling thread: waking
// the pool's workers costs more CPU than such a loop saves.
inline constexpr int64_t kSerialPixels = int64_t{1} << 16;

// parallel_rows over a box `cols` pixels wide, cut into chunks of about
// `chunk_pixels` pixels; a box under kSerialPixels runs on the calling thread.
template <class Body>
void parallel_box(int64_t begin, int64_t end, int64_t cols, int64_t chunk_pixels, Body&& body) {
    if (end <= begin) return;
    if (cols <= 0 || end - begin <= kSerialPixels / cols) {
        body(begin, end);
        return;
    }
    parallel_rows(begin, end, rows_for_pixels(cols, chunk_pixels), body);
}

// Limits the pool to `threads` threads (the calling thread included) while the
// value lives; with several alive the smallest limit holds. Used by the
// tools and tests that pin the thread count.
class ThreadLimit {
public:
    explicit ThreadLimit(size_t threads);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velquin::render
