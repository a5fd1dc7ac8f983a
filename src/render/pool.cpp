#include "render/pool.hpp"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>

namespace velquin::render {

void parallel_rows_raw(int64_t begin, int64_t end, int64_t grain, RowChunkFn fn, void* ctx) {
    if (end <= begin) return;
    grain = std::max<int64_t>(grain, 1);
    if (end - begin <= grain) {
        fn(ctx, begin, end);
        return;
    }
    // The simple partitioner cuts the range down to the grain whatever the
    // number of threads, so the chunks do not depend on the pool's size.
    tbb::parallel_for(
        tbb::blocked_range<int64_t>(begin, end, static_cast<size_t>(grain)),
        [fn, ctx](const tbb::blocked_range<int64_t>& r) { fn(ctx, r.begin(), r.end()); },
        tbb::simple_partitioner());
}

int64_t rows_for_pixels(int64_t cols, int64_t pixels) {
    if (cols <= 0) return std::max<int64_t>(pixels, 1);
    return std::max<int64_t>((pixels + cols - 1) / cols, 1);
}

struct ThreadLimit::Impl {
    tbb::global_control control;
};

ThreadLimit::ThreadLimit(size_t threads)
    : impl_(new Impl{tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                         std::max<size_t>(threads, 1))}) {}

ThreadLimit::~ThreadLimit() = default;

}  // namespace velquin::render
