// The audio input facility over PulseAudio (libpulse; PipeWire's pulse
// server speaks the same protocol).
//
// A SoundServer is one context on a threaded main loop whose thread,
// "audio-input", is the audio input thread: the queries wait on it and the
// data callbacks of every stream on the connection run there, one buffer at
// a time. Every call from outside holds the loop's lock while it touches the
// context or a stream.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "audio/input_device.hpp"

namespace velquin::audio {

namespace {

constexpr const char* kClientName = "Velquin";
constexpr pa_usec_t kServerTimeoutUsec = 5 * PA_USEC_PER_SEC;
// Buffers of about 10 ms keep the recorded audio close to the clock.
constexpr pa_usec_t kFragmentUsec = 10 * PA_USEC_PER_MSEC;
// A refused connection is tried again after these pauses (about a second in
// all): a sound server that restarts, or one started with the session, is
// listening again by then, and a start that waits that long is still quick.
constexpr std::chrono::milliseconds kRetryPauses[] = {
    std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(300), std::chrono::milliseconds(400)};

Error pulse_error(int err) {
    return Error(std::string(pa_strerror(err)) + " (pulse error " + std::to_string(err) + ")");
}

Error timeout_error() { return Error("the sound server did not answer within 5 s"); }

// Names the server a failed connection was meant for, when the environment
// chose one.
std::string unreachable_phrase() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server == nullptr || *server == '\0') return "cannot connect to the sound server";
    return std::string("cannot connect to the sound server at ") + server;
}

bool ended(pa_context_state_t st) {
    return st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
}

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

}  // namespace

struct SoundServer::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;

    ~Impl() {
        if (loop == nullptr) return;
        {
            LoopLock lock(loop);
            drop_context();
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Lock held.
    void drop_context() {
        if (ctx == nullptr) return;
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
        ctx = nullptr;
    }

    static void context_state(pa_context*, void* u) { signal_loop(static_cast<Impl*>(u)->loop); }

    // Lock held. Waits until `done` holds (checked first), the connection
    // ends or the server stops answering.
    template <class Done>
    Status wait(Done done) {
        struct Timer {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } timer{loop};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval tv{};
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, kServerTimeoutUsec);
        pa_time_event* ev = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
                auto* t = static_cast<Timer*>(u);
                t->fired = true;
                signal_loop(t->loop);
            },
            &timer);
        Status out;
        while (!done()) {
            if (ended(pa_context_get_state(ctx))) {
                out = std::unexpected(pulse_error(pa_context_errno(ctx))
                                          .context("lost the connection to the sound server"));
                break;
            }
            if (timer.fired) {
                out = std::unexpected(timeout_error());
                break;
            }
            pa_threaded_mainloop_wait(loop);
        }
        api->time_free(ev);
        return out;
    }

    // Lock held. Runs one operation to its end.
    Status run(pa_operation* op) {
        if (op == nullptr) return std::unexpected(pulse_error(pa_context_errno(ctx)));
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* u) { signal_loop(static_cast<pa_threaded_mainloop*>(u)); },
            loop);
        Status st = wait([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!st) pa_operation_cancel(op);
        pa_operation_set_state_callback(op, nullptr, nullptr);
        pa_operation_unref(op);
        return st;
    }

    // Lock held. One connection attempt with a fresh context; on failure
    // the context is gone again and `refused` tells whether the server
    // refused it (worth another try).
    Status attempt(bool& refused) {
        refused = false;
        ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
        if (ctx == nullptr) return fail("cannot create a sound server context");
        pa_context_set_state_callback(ctx, &Impl::context_state, this);
        // Never start a sound server as a side effect of recording.
        int err = 0;
        if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            err = pa_context_errno(ctx);
        } else {
            Status st = wait([&] {
                const pa_context_state_t cs = pa_context_get_state(ctx);
                return cs == PA_CONTEXT_READY || ended(cs);
            });
            if (!st) {
                drop_context();
                return std::unexpected(std::move(st.error()).context(unreachable_phrase()));
            }
            if (pa_context_get_state(ctx) == PA_CONTEXT_READY) return {};
            err = pa_context_errno(ctx);
        }
        drop_context();
        refused = err == PA_ERR_CONNECTIONREFUSED;
        return std::unexpected(pulse_error(err).context(unreachable_phrase()));
    }

    static Result<std::shared_ptr<Impl>> open(Patience patience) {
        auto s = std::make_shared<Impl>();
        s->loop = pa_threaded_mainloop_new();
        if (s->loop == nullptr) return fail("cannot create the audio input thread");
        pa_threaded_mainloop_set_name(s->loop, "audio-input");
        if (pa_threaded_mainloop_start(s->loop) < 0) return fail("cannot start the audio input thread");
        const size_t retries = patience == Patience::Briefly ? std::size(kRetryPauses) : 0;
        for (size_t i = 0;; ++i) {
            bool refused = false;
            Status st;
            {
                LoopLock lock(s->loop);
                st = s->attempt(refused);
            }
            if (st) return s;
            if (!refused || i == retries) return std::unexpected(std::move(st.error()));
            std::this_thread::sleep_for(kRetryPauses[i]);
        }
    }
};

SoundServer::SoundServer(Patience patience) : patience_(patience) {}
SoundServer::~SoundServer() = default;
SoundServer::SoundServer(SoundServer&&) noexcept = default;
SoundServer& SoundServer::operator=(SoundServer&&) noexcept = default;

Status SoundServer::connect() {
    if (impl_) return {};
    if (failure_) return std::unexpected(*failure_);
    auto opened = Impl::open(patience_);
    if (!opened) {
        failure_ = opened.error();
        return std::unexpected(std::move(opened.error()));
    }
    impl_ = std::move(*opened);
    return {};
}

namespace {

struct ServerInfo {
    std::string default_sink;
    std::string default_source;
};

// Lock held.
Result<ServerInfo> server_info(SoundServer::Impl& c) {
    ServerInfo out;
    VQ_CHECK(c.run(pa_context_get_server_info(
        c.ctx,
        [](pa_context*, const pa_server_info* i, void* u) {
            auto* o = static_cast<ServerInfo*>(u);
            if (i == nullptr) return;
            if (i->default_sink_name) o->default_sink = i->default_sink_name;
            if (i->default_source_name) o->default_source = i->default_source_name;
        },
        &out)));
    return out;
}

// A list or by-name query answers through a callback called once per entry
// and then once more with eol set (1 at the end, −1 on an error).
template <class Info, class Entry>
struct ListState {
    std::vector<Entry> entries;
    int error = 0;
    pa_context* ctx = nullptr;
};

struct SourceEntry {
    std::string name;
    std::string description;
    pa_sample_spec ss{};
};

void collect_source(pa_context*, const pa_source_info* i, int eol, void* u) {
    auto* st = static_cast<ListState<pa_source_info, SourceEntry>*>(u);
    if (eol < 0) {
        st->error = pa_context_errno(st->ctx);
        return;
    }
    if (eol > 0 || i == nullptr) return;
    st->entries.push_back(SourceEntry{i->name ? i->name : "",
                                      i->description ? i->description : "", i->sample_spec});
}

struct SinkEntry {
    std::string monitor;
};

void collect_sink(pa_context*, const pa_sink_info* i, int eol, void* u) {
    auto* st = static_cast<ListState<pa_sink_info, SinkEntry>*>(u);
    if (eol < 0) {
        st->error = pa_context_errno(st->ctx);
        return;
    }
    if (eol > 0 || i == nullptr) return;
    st->entries.push_back(SinkEntry{i->monitor_source_name ? i->monitor_source_name : ""});
}

pa_sample_format_t pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::U16: break;
    }
    return PA_SAMPLE_INVALID;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return "f32";
        case SampleFormat::I16: return "i16";
        case SampleFormat::U16: return "u16";
    }
    return "unknown";
}

Result<AudioDevice> SoundServer::default_input_device() {
    VQ_CHECK(connect());
    LoopLock lock(impl_->loop);
    const ServerInfo info = VQ_TRY(server_info(*impl_));
    if (info.default_source.empty()) return fail("the sound server has no default input");
    return AudioDevice{info.default_source, true};
}

Result<std::vector<InputDeviceInfo>> SoundServer::list_input_devices() {
    VQ_CHECK(connect());
    LoopLock lock(impl_->loop);
    ListState<pa_source_info, SourceEntry> st;
    st.ctx = impl_->ctx;
    VQ_CHECK(impl_->run(pa_context_get_source_info_list(impl_->ctx, collect_source, &st)));
    if (st.error != 0) return std::unexpected(pulse_error(st.error));
    std::vector<InputDeviceInfo> out;
    out.reserve(st.entries.size());
    for (auto& e : st.entries) out.push_back({std::move(e.name), std::move(e.description)});
    return out;
}

Result<std::optional<AudioDevice>> SoundServer::default_output_monitor() {
    VQ_CHECK(connect());
    LoopLock lock(impl_->loop);
    const ServerInfo info = VQ_TRY(server_info(*impl_));
    if (info.default_sink.empty()) return std::optional<AudioDevice>{};
    ListState<pa_sink_info, SinkEntry> st;
    st.ctx = impl_->ctx;
    VQ_CHECK(impl_->run(pa_context_get_sink_info_by_name(impl_->ctx, info.default_sink.c_str(),
                                                         collect_sink, &st)));
    if (st.error == PA_ERR_NOENTITY || st.entries.empty() || st.entries[0].monitor.empty())
        return std::optional<AudioDevice>{};
    if (st.error != 0) return std::unexpected(pulse_error(st.error));
    return std::optional<AudioDevice>(AudioDevice{st.entries[0].monitor, false});
}

Result<InputConfig> SoundServer::default_input_config(const AudioDevice& device) {
    VQ_CHECK(connect());
    LoopLock lock(impl_->loop);
    ListState<pa_source_info, SourceEntry> st;
    st.ctx = impl_->ctx;
    VQ_CHECK(impl_->run(pa_context_get_source_info_by_name(impl_->ctx, device.id.c_str(),
                                                           collect_source, &st)));
    if (st.error != 0) return std::unexpected(pulse_error(st.error));
    if (st.entries.empty()) return fail("no input device named " + device.id);
    const pa_sample_spec& ss = st.entries[0].ss;
    InputConfig cfg;
    cfg.sample_rate = ss.rate;
    cfg.channels = ss.channels;
    switch (ss.format) {
        case PA_SAMPLE_FLOAT32NE: cfg.format = SampleFormat::F32; break;
        case PA_SAMPLE_S16NE: cfg.format = SampleFormat::I16; break;
        default:
            return fail(std::string("the device's input runs in an unsupported sample format (") +
                        pa_sample_format_to_string(ss.format) + ")");
    }
    return cfg;
}

// ---------------------------------------------------------------------------
// Input stream

struct InputStream::Impl {
    // The connection lives as long as its last stream.
    std::shared_ptr<SoundServer::Impl> server;
    pa_stream* stream = nullptr;
    DataCallback on_data;
    ErrorCallback on_error;
    // Everything below is touched only with the loop's lock held.
    bool running = false;   // set-up finished: state changes are now errors
    bool reported = false;  // one error report per stream is enough

    ~Impl() {
        if (server == nullptr || stream == nullptr) return;
        LoopLock lock(server->loop);
        // Once the callbacks are cleared under the lock, the loop's thread
        // can no longer reach on_data or on_error: they go with this object
        // while the connection serves its other streams.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void report(std::string_view what) {
        if (reported) return;
        reported = true;
        try {
            on_error(what);
        } catch (...) {
            // The error callback only logs; nothing sensible is left to do.
        }
    }

    static void stream_state(pa_stream* s, void* u) {
        auto* self = static_cast<Impl*>(u);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (self->running && (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)) {
            pa_context* ctx = self->server->ctx;
            const int err = pa_context_errno(ctx);
            // The stream stops delivering, then we say why.
            pa_stream_set_read_callback(s, nullptr, nullptr);
            if (ended(pa_context_get_state(ctx)))
                self->report("lost the connection to the sound server: " + err_str(pulse_error(err)));
            // The server kills a stream that may not move when its device
            // goes away.
            else if (err == PA_ERR_KILLED)
                self->report("the audio device is no longer available");
            else
                self->report(err_str(pulse_error(err)));
        }
        signal_loop(self->server->loop);
    }

    static void readable(pa_stream* s, size_t, void* u) {
        auto* self = static_cast<Impl*>(u);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                self->report("reading a captured buffer: " +
                             err_str(pulse_error(pa_context_errno(self->server->ctx))));
                return;
            }
            if (bytes == 0) return;
            // A hole (no data) is skipped; the track fills the gap from the
            // clock with its next buffer.
            if (data != nullptr) {
                try {
                    self->on_data(data, bytes);
                } catch (...) {
                    self->report("the audio data callback failed");
                }
            }
            pa_stream_drop(s);
        }
    }
};

InputStream::InputStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InputStream::~InputStream() = default;

Result<std::unique_ptr<InputStream>> InputStream::open(SoundServer& server,
                                                       const AudioDevice& device,
                                                       const InputConfig& config,
                                                       DataCallback on_data,
                                                       ErrorCallback on_error) {
    pa_sample_spec ss{};
    ss.format = pulse_format(config.format);
    ss.rate = config.sample_rate;
    ss.channels = static_cast<uint8_t>(config.channels);
    if (ss.format == PA_SAMPLE_INVALID)
        return fail("the sound server cannot deliver " +
                    std::string(sample_format_name(config.format)) + " samples");
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&ss))
        return fail("invalid input configuration (" + std::to_string(config.sample_rate) +
                    " Hz, " + std::to_string(config.channels) + " channels)");
    VQ_CHECK(server.connect());

    auto impl = std::make_unique<Impl>();
    impl->server = server.impl_;
    impl->on_data = std::move(on_data);
    impl->on_error = std::move(on_error);
    Impl& s = *impl;
    SoundServer::Impl& c = *s.server;
    LoopLock lock(c.loop);
    // A failure from here releases the stream under the lock; `impl` goes
    // after the lock, with nothing left that the loop's thread could reach.
    auto failed = [&](Error e) -> Result<std::unique_ptr<InputStream>> {
        if (s.stream != nullptr) {
            pa_stream_set_read_callback(s.stream, nullptr, nullptr);
            pa_stream_set_state_callback(s.stream, nullptr, nullptr);
            pa_stream_disconnect(s.stream);
            pa_stream_unref(s.stream);
            s.stream = nullptr;
        }
        return std::unexpected(std::move(e));
    };

    s.stream = pa_stream_new(c.ctx, "recording", &ss, nullptr);
    if (s.stream == nullptr) return failed(pulse_error(pa_context_errno(c.ctx)));
    pa_stream_set_state_callback(s.stream, &Impl::stream_state, &s);
    pa_stream_set_read_callback(s.stream, &Impl::readable, &s);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &ss));
    // DONT_MOVE binds the stream to this device: it neither follows a change
    // of the default input nor moves elsewhere when the device goes away (the
    // server then kills it and we report the loss).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s.stream, device.id.c_str(), &attr, flags) < 0)
        return failed(pulse_error(pa_context_errno(c.ctx)));
    Status ready = c.wait([&] {
        const pa_stream_state_t st = pa_stream_get_state(s.stream);
        return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
    });
    if (!ready) return failed(std::move(ready.error()));
    if (pa_stream_get_state(s.stream) != PA_STREAM_READY)
        return failed(pulse_error(pa_context_errno(c.ctx)));
    s.running = true;
    return std::unique_ptr<InputStream>(new InputStream(std::move(impl)));
}

Status InputStream::start() {
    Impl& s = *impl_;
    pa_threaded_mainloop* loop = s.server->loop;
    LoopLock lock(loop);
    pa_operation* op = nullptr;
    if (s.stream != nullptr && pa_stream_is_corked(s.stream) == 1)
        op = pa_stream_cork(
            s.stream, 0,
            [](pa_stream*, int, void* u) { signal_loop(static_cast<pa_threaded_mainloop*>(u)); },
            loop);
    while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    if (op != nullptr) pa_operation_unref(op);
    return {};
}

}  // namespace velquin::audio
