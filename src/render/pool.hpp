// The renderer's data-parallel pool: one process-wide pool of worker threads
// (oneTBB's) that per-pixel work splits into chunks of rows. A chunk's body
// writes only its own rows and reads nothing another chunk writes, so a
// frame comes out the same for every split and every number of threads.
// Called from the thread that renders a frame (the export's render loop);
// bodies must not throw.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace velquin::render {

using RowChunkFn = void (*)(void* ctx, int64_t first, int64_t last);

// Runs fn(ctx, first, last) over [begin, end) cut into chunks of at most
// `grain` rows (a grain below 1 counts as 1), on the pool; returns when all
// are done. The cut depends only on the range and the grain.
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
