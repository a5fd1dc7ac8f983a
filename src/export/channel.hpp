// An unbounded first-in first-out channel between the export's threads. Items
// are moved in and out whole (frame buffers travel by move, never copied).
// Receiving blocks until an item arrives or every sender is gone; sending
// fails only when the receiver is gone. Senders may be copied; the receiver
// may not.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velquin::exporter {

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
    }
    Sender(const Sender& o) : Sender(o.s_) {}
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // Hands the item over; gives it back when the receiver has gone.
    std::optional<T> send(T item) {
        if (!s_) return std::optional<T>(std::move(item));
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive) return std::optional<T>(std::move(item));
            s_->items.push_back(std::move(item));
        }
        s_->ready.notify_one();
        return std::nullopt;
    }

    // Drops this sender; the receiver sees the end once every sender is gone.
    void reset() {
        if (!s_) return;
        bool last = false;
        {
            std::lock_guard lock(s_->mutex);
            last = --s_->senders == 0;
        }
        if (last) s_->ready.notify_all();
        s_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // The next item, or nothing once every sender is gone and nothing is left.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mutex);
        s_->ready.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (s_->items.empty()) return std::nullopt;
        T item = std::move(s_->items.front());
        s_->items.pop_front();
        return item;
    }

    // Drops the receiver and what is still queued; later sends fail.
    void reset() {
        if (!s_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver_alive = false;
            dropped.swap(s_->items);
        }
        s_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    Sender<T> tx(s);
    return {std::move(tx), Receiver<T>(std::move(s))};
}

}  // namespace velquin::exporter
