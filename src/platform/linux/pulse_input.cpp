// The audio input facility over PulseAudio (libpulse; PipeWire's pulse
// server speaks the same protocol).
//
// Queries (default devices, the source list, a source's format) use a short
// blocking connection each. An input stream owns a threaded main loop whose
// thread, "audio-input", is the device's audio input thread: the data
// callback runs there, one buffer at a time.
#include <pulse/pulseaudio.h>

#include <cstring>
#include <utility>

#include "audio/input_device.hpp"

namespace velquin::audio {

namespace {

constexpr const char* kClientName = "Velquin";
constexpr pa_usec_t kServerTimeoutUsec = 5 * PA_USEC_PER_SEC;
// Buffers of about 10 ms keep the recorded audio close to the clock.
constexpr pa_usec_t kFragmentUsec = 10 * PA_USEC_PER_MSEC;

Error pulse_error(int err) {
    return Error(std::string(pa_strerror(err)) + " (pulse error " + std::to_string(err) + ")");
}

Error timeout_error() { return Error("the sound server did not answer within 5 s"); }

// One blocking connection to the sound server for a few queries.
class QueryConnection {
public:
    static Result<std::unique_ptr<QueryConnection>> open() {
        auto c = std::unique_ptr<QueryConnection>(new QueryConnection());
        c->loop_ = pa_mainloop_new();
        if (c->loop_ == nullptr) return fail("cannot create the sound server main loop");
        pa_mainloop_api* api = pa_mainloop_get_api(c->loop_);
        timeval tv{};
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, kServerTimeoutUsec);
        c->timer_ = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<QueryConnection*>(self)->timed_out_ = true;
            },
            c.get());
        c->ctx_ = pa_context_new(api, kClientName);
        if (c->ctx_ == nullptr) return fail("cannot create a sound server context");
        // Never start a sound server as a side effect of recording.
        if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(pulse_error(pa_context_errno(c->ctx_)));
        VQ_CHECK(c->run_until([&] {
            return pa_context_get_state(c->ctx_) == PA_CONTEXT_READY;
        }));
        return c;
    }

    ~QueryConnection() {
        if (ctx_ != nullptr) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (timer_ != nullptr) pa_mainloop_get_api(loop_)->time_free(timer_);
        if (loop_ != nullptr) pa_mainloop_free(loop_);
    }

    pa_context* context() { return ctx_; }

    // Runs the loop until `done` holds, the connection fails or the server
    // stops answering.
    template <class Done>
    Status run_until(Done done) {
        while (!done()) {
            const pa_context_state_t st = pa_context_get_state(ctx_);
            if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED)
                return std::unexpected(pulse_error(pa_context_errno(ctx_)));
            if (timed_out_) return std::unexpected(timeout_error());
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                return fail("the sound server main loop failed");
        }
        return {};
    }

    // Runs one operation to its end.
    Status run(pa_operation* op) {
        if (op == nullptr) return std::unexpected(pulse_error(pa_context_errno(ctx_)));
        Status st = run_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_operation_unref(op);
        return st;
    }

private:
    QueryConnection() = default;
    pa_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_time_event* timer_ = nullptr;
    bool timed_out_ = false;
};

struct ServerInfo {
    std::string default_sink;
    std::string default_source;
};

Result<ServerInfo> server_info(QueryConnection& c) {
    ServerInfo out;
    VQ_CHECK(c.run(pa_context_get_server_info(
        c.context(),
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

Result<AudioDevice> default_input_device() {
    auto c = VQ_TRY(QueryConnection::open());
    const ServerInfo info = VQ_TRY(server_info(*c));
    if (info.default_source.empty()) return fail("the sound server has no default input");
    return AudioDevice{info.default_source, true};
}

Result<std::vector<InputDeviceInfo>> list_input_devices() {
    auto c = VQ_TRY(QueryConnection::open());
    ListState<pa_source_info, SourceEntry> st;
    st.ctx = c->context();
    VQ_CHECK(c->run(pa_context_get_source_info_list(c->context(), collect_source, &st)));
    if (st.error != 0) return std::unexpected(pulse_error(st.error));
    std::vector<InputDeviceInfo> out;
    out.reserve(st.entries.size());
    for (auto& e : st.entries) out.push_back({std::move(e.name), std::move(e.description)});
    return out;
}

Result<std::optional<AudioDevice>> default_output_monitor() {
    auto c = VQ_TRY(QueryConnection::open());
    const ServerInfo info = VQ_TRY(server_info(*c));
    if (info.default_sink.empty()) return std::optional<AudioDevice>{};
    ListState<pa_sink_info, SinkEntry> st;
    st.ctx = c->context();
    VQ_CHECK(c->run(pa_context_get_sink_info_by_name(c->context(), info.default_sink.c_str(),
                                                     collect_sink, &st)));
    if (st.error == PA_ERR_NOENTITY || st.entries.empty() || st.entries[0].monitor.empty())
        return std::optional<AudioDevice>{};
    if (st.error != 0) return std::unexpected(pulse_error(st.error));
    return std::optional<AudioDevice>(AudioDevice{st.entries[0].monitor, false});
}

Result<InputConfig> default_input_config(const AudioDevice& device) {
    auto c = VQ_TRY(QueryConnection::open());
    ListState<pa_source_info, SourceEntry> st;
    st.ctx = c->context();
    VQ_CHECK(c->run(pa_context_get_source_info_by_name(c->context(), device.id.c_str(),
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
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* timer = nullptr;
    DataCallback on_data;
    ErrorCallback on_error;
    // Everything below is touched only with the loop's lock held.
    bool running = false;   // set-up finished: state changes are now errors
    bool stopping = false;  // being torn down: state changes are expected
    bool reported = false;  // one error report per stream is enough
    bool timed_out = false;

    ~Impl() {
        if (loop == nullptr) return;
        pa_threaded_mainloop_lock(loop);
        stopping = true;
        if (timer != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(timer);
        if (stream != nullptr) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (ctx != nullptr) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        // on_data and on_error (with the track's sink) go after the thread.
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

    static void context_state(pa_context* c, void* u) {
        auto* self = static_cast<Impl*>(u);
        const pa_context_state_t st = pa_context_get_state(c);
        if (self->running && !self->stopping &&
            (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED))
            self->report("lost the connection to the sound server: " +
                         err_str(pulse_error(pa_context_errno(c))));
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void stream_state(pa_stream* s, void* u) {
        auto* self = static_cast<Impl*>(u);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (self->running && !self->stopping &&
            (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)) {
            const int err = pa_context_errno(self->ctx);
            // The server kills a stream that may not move when its device
            // goes away: the stream stops delivering, then we say so.
            pa_stream_set_read_callback(s, nullptr, nullptr);
            if (err == PA_ERR_KILLED)
                self->report("the audio device is no longer available");
            else
                self->report(err_str(pulse_error(err)));
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void readable(pa_stream* s, size_t, void* u) {
        auto* self = static_cast<Impl*>(u);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                self->report("reading a captured buffer: " +
                             err_str(pulse_error(pa_context_errno(self->ctx))));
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

Result<std::unique_ptr<InputStream>> InputStream::open(const AudioDevice& device,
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

    auto impl = std::make_unique<Impl>();
    impl->on_data = std::move(on_data);
    impl->on_error = std::move(on_error);
    impl->loop = pa_threaded_mainloop_new();
    if (impl->loop == nullptr) return fail("cannot create the audio input thread");
    pa_threaded_mainloop_set_name(impl->loop, "audio-input");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(impl->loop);
    impl->ctx = pa_context_new(api, kClientName);
    if (impl->ctx == nullptr) return fail("cannot create a sound server context");
    pa_context_set_state_callback(impl->ctx, &Impl::context_state, impl.get());
    if (pa_context_connect(impl->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(pulse_error(pa_context_errno(impl->ctx)));
    if (pa_threaded_mainloop_start(impl->loop) < 0)
        return fail("cannot start the audio input thread");

    Impl& s = *impl;
    pa_threaded_mainloop_lock(s.loop);
    // From here every early return must unlock first.
    auto failed = [&](Error e) -> Result<std::unique_ptr<InputStream>> {
        pa_threaded_mainloop_unlock(s.loop);
        return std::unexpected(std::move(e));
    };
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, kServerTimeoutUsec);
    s.timer = api->time_new(
        api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
            auto* self = static_cast<Impl*>(u);
            self->timed_out = true;
            pa_threaded_mainloop_signal(self->loop, 0);
        },
        &s);

    for (;;) {
        const pa_context_state_t st = pa_context_get_state(s.ctx);
        if (st == PA_CONTEXT_READY) break;
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED)
            return failed(pulse_error(pa_context_errno(s.ctx)));
        if (s.timed_out) return failed(timeout_error());
        pa_threaded_mainloop_wait(s.loop);
    }

    s.stream = pa_stream_new(s.ctx, "recording", &ss, nullptr);
    if (s.stream == nullptr) return failed(pulse_error(pa_context_errno(s.ctx)));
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
        return failed(pulse_error(pa_context_errno(s.ctx)));
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(s.stream);
        if (st == PA_STREAM_READY) break;
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            return failed(pulse_error(pa_context_errno(s.ctx)));
        if (s.timed_out) return failed(timeout_error());
        pa_threaded_mainloop_wait(s.loop);
    }
    api->time_free(s.timer);
    s.timer = nullptr;
    s.running = true;
    pa_threaded_mainloop_unlock(s.loop);
    return std::unique_ptr<InputStream>(new InputStream(std::move(impl)));
}

Status InputStream::start() {
    Impl& s = *impl_;
    pa_threaded_mainloop_lock(s.loop);
    pa_operation* op = nullptr;
    if (s.stream != nullptr && pa_stream_is_corked(s.stream) == 1)
        op = pa_stream_cork(
            s.stream, 0,
            [](pa_stream*, int, void* u) {
                pa_threaded_mainloop_signal(static_cast<Impl*>(u)->loop, 0);
            },
            &s);
    while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(s.loop);
    if (op != nullptr) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(s.loop);
    return {};
}

}  // namespace velquin::audio
