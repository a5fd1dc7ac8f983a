/*
 * Creates pthreads that carry a name and run a std::function. The name and function travel to the
 * new thread in a heap Start record. Ownership of that record passes to the thread only once
 * pthread_create succeeds. A NamedThread handle then either joins the thread or detaches it when
 * destroyed.
 */
#include "export/thread.hpp"

#include <memory>

namespace velquin::exporter {

namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* trampoline(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    // Linux thread names hold 15 characters plus the terminator, so longer names are cut.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

Result<pthread_t> create(std::string name, size_t stack_bytes, std::function<void()> body,
                         bool detached) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return std::unexpected(Error::os(e));
    if (stack_bytes != 0) pthread_attr_setstacksize(&attr, stack_bytes);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
    pthread_t id{};
    const int e = pthread_create(&id, &attr, trampoline, start.get());
    pthread_attr_destroy(&attr);
    if (e != 0) return std::unexpected(Error::os(e));
    // If creation fails, the unique_ptr still frees the record. After success, the trampoline owns
    // it.
    start.release();
    return id;
}

}  // namespace

Result<NamedThread> NamedThread::spawn(std::string name, size_t stack_bytes,
                                       std::function<void()> body) {
    const pthread_t id = VQ_TRY(create(std::move(name), stack_bytes, std::move(body), false));
    return NamedThread(id);
}

Status NamedThread::spawn_detached(std::string name, size_t stack_bytes, std::function<void()> body) {
    VQ_TRY(create(std::move(name), stack_bytes, std::move(body), true));
    return {};
}

NamedThread::~NamedThread() {
    if (joinable_) pthread_detach(id_);
}

void NamedThread::join() {
    if (!joinable_) return;
    // The flag is cleared first, so a second join or the destructor does nothing.
    joinable_ = false;
    pthread_join(id_, nullptr);
}

}  // namespace velquin::exporter
