// An unbounded first-in first-out channel with any number of senders and one
// receiver, for handing work between threads (capture samples, the export's
// frame buffers, which travel by move and are never copied). A send never
// blocks; it fails, dropping the item, once the receiver is gone. The
// receiver sees the end of the stream once every sender is gone and nothing
// is left queued.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velquin::chan {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

enum class RecvStatus { Item, Empty, Closed };

template <class T>
struct Received {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> item;  // set exactly when status is Item
};

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { reset(); }

    // Queues the item; false (the item is dropped) when the receiver is gone
    // or this sender was reset.
    bool send(T item) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(item));
        }
        state_->ready.notify_one();
        return true;
    }

    // Gives this sender up before it is destroyed.
    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) state_->ready.notify_all();
        }
        state_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for the next item; nothing once the stream has ended.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked().item;
    }

    // Waits at most `timeout` for an item. Empty means the wait timed out.
    Received<T> recv_timeout(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(state_->mutex);
        auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
        state_->ready.wait_for(lock, timeout, ready);
        return take_locked();
    }

    // Takes an item that is already queued, without waiting.
    Received<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // Gives the receiver up: queued items are released and later sends fail.
    void close() {
        if (!state_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->queue);
        }
        state_.reset();
        // Queued items are released here, outside the lock.
    }

private:
    Received<T> take_locked() {
        if (!state_->queue.empty()) {
            Received<T> r{RecvStatus::Item, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velquin::chan
