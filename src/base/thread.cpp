/*
 * Starts named threads through one helper. The helper puts the name and body on the heap and
 * passes them to a trampoline, which takes ownership, names the thread and runs the body under
 * diagnostics::catch_panic. Thread wraps the id with a joinable flag: join and detach each clear
 * the flag before acting, so the id is released at most once. Destruction and move-assignment
 * detach any thread the handle still holds.
 */
#include "base/thread.hpp"

#include <memory>
#include <utility>

#include "base/diagnostics.hpp"

namespace velquin {

namespace {

struct Start {
    std::string name;
    std::move_only_function<void()> body;
};

void* trampoline(void* arg) {
    // Owning the Start here frees it once the body returns.
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    pthread_setname_np(pthread_self(), start->name.c_str());
    diagnostics::catch_panic("thread " + start->name, start->body);
    return nullptr;
}

// The name as the system keeps it: at most 15 bytes, not cut inside a
// UTF-8 character.
std::string system_name(std::string name) {
    if (name.size() <= Thread::kMaxNameBytes) return name;
    size_t n = Thread::kMaxNameBytes;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.resize(n);
    return name;
}

Result<pthread_t> create(std::string name, size_t stack_bytes, std::move_only_function<void()> body, bool detached) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return std::unexpected(Error::os(e));
    int e = 0;
    // A failing attribute step skips the later steps and pthread_create, but the attributes are
    // still destroyed.
    if (stack_bytes != 0) e = pthread_attr_setstacksize(&attr, stack_bytes);
    if (e == 0 && detached) e = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto start = std::make_unique<Start>(Start{system_name(std::move(name)), std::move(body)});
    pthread_t id{};
    if (e == 0) e = pthread_create(&id, &attr, trampoline, start.get());
    pthread_attr_destroy(&attr);
    if (e != 0) return std::unexpected(Error::os(e));
    // Ownership passes to the trampoline only after a successful create; on failure the unique_ptr
    // frees the Start.
    start.release();
    return id;
}

}  // namespace

Result<Thread> Thread::start(std::string name, std::move_only_function<void()> body, size_t stack_bytes) {
    const pthread_t id = VQ_TRY(create(std::move(name), stack_bytes, std::move(body), false));
    return Thread(id);
}

Status Thread::start_detached(std::string name, std::move_only_function<void()> body, size_t stack_bytes) {
    VQ_TRY(create(std::move(name), stack_bytes, std::move(body), true));
    return {};
}

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        detach();
        // Any thread this handle already held is detached first, so it is released rather than
        // dropped with its id overwritten.
        id_ = o.id_;
        joinable_ = std::exchange(o.joinable_, false);
    }
    return *this;
}

void Thread::join() {
    if (!joinable_) return;
    // The flag is cleared before the call, so a second join or the destructor never touches the id
    // again.
    joinable_ = false;
    pthread_join(id_, nullptr);
}

void Thread::detach() {
    if (!joinable_) return;
    joinable_ = false;
    pthread_detach(id_);
}

}  // namespace velquin
