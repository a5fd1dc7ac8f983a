// The two paths by which a running stream reports back: the output handler
// forwards every sample to the capture channel, the error handler marks the
// stream as ended. Both run on the stream's thread.
#pragma once

#include <atomic>
#include <memory>

#include "channel.hpp"
#include "pixels/sample.hpp"

namespace velquin::vornax::capturer::engine {

// Raised when the stream stops because of an error; never lowered.
using StreamEnded = std::shared_ptr<std::atomic<bool>>;

// Output handler: sends each sample with its output type on the channel and
// never inspects, converts or waits. A send to a receiver that is gone drops
// the sample.
class Capturer {
public:
    explicit Capturer(Sender<SamplePair> sender) : sender_(std::move(sender)) {}
    void operator()(Sample sample, StreamOutputType type) const {
        sender_.send(SamplePair{std::move(sample), type});
    }

private:
    Sender<SamplePair> sender_;
};

// Error handler: writes "Screen capture error occurred." to standard error
// (not to the log) and raises the stream's end flag with one atomic store.
class ErrorHandler {
public:
    explicit ErrorHandler(StreamEnded ended) : ended_(std::move(ended)) {}
    void operator()() const;

private:
    StreamEnded ended_;
};

}  // namespace velquin::vornax::capturer::engine
