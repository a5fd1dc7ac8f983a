// The scroll listener over X11: XInput 2 raw events on the root window, which
// arrive whichever window has the pointer or a grab, on the input track's
// connection, whose events this thread alone reads while it runs (it passes a
// changed keyboard mapping on to the poller). A wheel notch arrives as a raw press of button 4 to
// 7; a smooth-scrolling device (touchpad, high-resolution wheel) moves a
// scroll valuator instead and the server adds emulated button presses for
// older clients, which are skipped here so that no scroll counts twice.
#include <sys/socket.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <unordered_map>
#include <vector>

#include "input/scroll.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "x11_input_link.hpp"

namespace velquin::input {

namespace {

double fp3232(xcb_input_fp3232_t v) { return static_cast<double>(v.integral) + static_cast<double>(v.frac) / 4294967296.0; }

struct ScrollAxis {
    uint16_t number;
    bool vertical;
    double increment;
};

// The listener's view of the input link and what it knows of the devices.
class XiSession {
public:
    explicit XiSession(std::shared_ptr<InputLink> link) : link_(std::move(link)), conn_(link_->get()) {}

    // Selects the raw button and motion events of every master device;
    // false without XInput 2.
    bool open() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_input_id);
        if (!ext || !ext->present) return false;
        opcode_ = ext->major_opcode;
        auto* version = xcb_input_xi_query_version_reply(conn_, xcb_input_xi_query_version(conn_, 2, 2), nullptr);
        if (!version) return false;
        bool ok = version->major_version >= 2;
        std::free(version);
        if (!ok) return false;

        struct Mask {
            xcb_input_event_mask_t head;
            uint32_t bits;
        };
        Mask masks[2] = {
            {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION},
            {{XCB_INPUT_DEVICE_ALL, 1},
             XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED},
        };
        xcb_generic_error_t* err = xcb_request_check(
            conn_, xcb_input_xi_select_events_checked(conn_, link_->root(), 2, &masks[0].head));
        if (err) {
            std::free(err);
            return false;
        }
        return true;
    }

    // Waits for the next event and handles it; false once the connection is
    // closed (the stop shuts it down) or broken.
    bool handle_next(ScrollQueue& queue, const velquin::RecordingClock& clock) {
        xcb_generic_event_t* ev = xcb_wait_for_event(conn_);
        if (!ev) return false;
        handle(ev, queue, clock);
        std::free(ev);
        return true;
    }

private:
    void handle(xcb_generic_event_t* ev, ScrollQueue& queue, const velquin::RecordingClock& clock) {
        if ((ev->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
            auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
            if (m->request == XCB_MAPPING_KEYBOARD) link_->keyboard_changed.store(true);
            return;
        }
        if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) return;
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
        if (ge->extension != opcode_) return;
        switch (ge->event_type) {
            case XCB_INPUT_RAW_BUTTON_PRESS: {
                auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev);
                if (raw->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) return;
                if (auto d = wheel_button_delta(raw->detail)) queue.record(clock, d->first, d->second);
                return;
            }
            case XCB_INPUT_RAW_MOTION:
                smooth_scroll(reinterpret_cast<xcb_input_raw_motion_event_t*>(ev), queue, clock);
                return;
            case XCB_INPUT_HIERARCHY:
            case XCB_INPUT_DEVICE_CHANGED:
                axes_.clear();
                return;
            default: return;
        }
    }

    void smooth_scroll(xcb_input_raw_motion_event_t* raw, ScrollQueue& queue, const velquin::RecordingClock& clock) {
        const std::vector<ScrollAxis>& axes = scroll_axes(raw->sourceid);
        if (axes.empty()) return;
        const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(raw);
        const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(raw);
        const int nvalues = xcb_input_raw_button_press_axisvalues_length(raw);
        double dx = 0.0, dy = 0.0;
        int index = 0;
        for (uint32_t bit = 0; bit < 32u * raw->valuators_len && index < nvalues; ++bit) {
            if (!((mask[bit / 32] >> (bit % 32)) & 1)) continue;
            double value = fp3232(values[index++]);
            for (const ScrollAxis& axis : axes) {
                if (axis.number != bit) continue;
                if (auto steps = smooth_scroll_steps(value, axis.increment)) (axis.vertical ? dy : dx) += *steps;
            }
        }
        queue.record(clock, dx, dy);
    }

    // The scroll valuators of a device, asked for once and kept until the
    // devices change.
    const std::vector<ScrollAxis>& scroll_axes(uint16_t device) {
        auto found = axes_.find(device);
        if (found != axes_.end()) return found->second;
        std::vector<ScrollAxis>& axes = axes_[device];
        auto* reply = xcb_input_xi_query_device_reply(conn_, xcb_input_xi_query_device(conn_, device), nullptr);
        if (!reply) return axes;
        for (auto info = xcb_input_xi_query_device_infos_iterator(reply); info.rem; xcb_input_xi_device_info_next(&info)) {
            for (auto cls = xcb_input_xi_device_info_classes_iterator(info.data); cls.rem; xcb_input_device_class_next(&cls)) {
                if (cls.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) continue;
                auto* scroll = reinterpret_cast<const xcb_input_scroll_class_t*>(cls.data);
                axes.push_back({scroll->number, scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL,
                                fp3232(scroll->increment)});
            }
        }
        std::free(reply);
        return axes;
    }

    std::shared_ptr<InputLink> link_;
    xcb_connection_t* conn_ = nullptr;
    uint8_t opcode_ = 0;
    std::unordered_map<uint16_t, std::vector<ScrollAxis>> axes_;
};

class X11ScrollListener final : public ScrollListenerImpl {
public:
    X11ScrollListener(Thread thread, std::shared_ptr<InputLink> link)
        : thread_(std::move(thread)), link_(std::move(link)) {}
    ~X11ScrollListener() override { stop(); }

    // The thread waits in xcb for the next event: shutting the socket down
    // wakes it at once. The listener stops last, when the track is done with
    // the connection.
    void stop() override {
        if (!thread_.joinable()) return;
        shutdown(xcb_get_file_descriptor(link_->get()), SHUT_RDWR);
        thread_.join();
        link_->listener_reads.store(false);
    }

private:
    Thread thread_;
    std::shared_ptr<InputLink> link_;
};

void listen(std::promise<bool> report, std::shared_ptr<ScrollQueue> queue,
            std::shared_ptr<const velquin::RecordingClock> clock, std::shared_ptr<InputLink> link) {
    XiSession session(link);
    if (!session.open()) {
        report.set_value(false);
        return;
    }
    link->listener_reads.store(true);
    report.set_value(true);
    // A lost connection hears nothing more; the recording goes on without
    // further scrolls.
    while (session.handle_next(*queue, *clock)) {
    }
}

}  // namespace

ScrollListener start_scroll_listener(std::shared_ptr<ScrollQueue> queue,
                                     std::shared_ptr<const velquin::RecordingClock> clock,
                                     std::shared_ptr<InputLink> link) {
    if (!link) return ScrollListener(std::move(queue), nullptr);
    std::promise<bool> report;
    std::future<bool> reported = report.get_future();
    auto started = Thread::start("scroll-listener", [=, report = std::move(report)]() mutable {
        try {
            listen(std::move(report), queue, clock, link);
        } catch (const std::exception& e) {
            log::warn("velquin_lib::input", std::string("scroll listener failed: ") + e.what());
        } catch (...) {
            log::warn("velquin_lib::input", "scroll listener failed");
        }
    });
    if (!started) {
        log::warn("velquin_lib::input", "scroll listener not started: " + err_str(started.error()));
        return ScrollListener(std::move(queue), nullptr);
    }
    Thread thread = std::move(*started);
    bool listening = false;
    try {
        listening = reported.get();
    } catch (const std::future_error&) {
        // The thread ended without a report.
    }
    if (!listening) {
        thread.join();
        link->listener_reads.store(false);
        return ScrollListener(std::move(queue), nullptr);
    }
    return ScrollListener(std::move(queue), std::make_unique<X11ScrollListener>(std::move(thread), std::move(link)));
}

ScrollListener start_scroll_listener(std::shared_ptr<ScrollQueue> queue,
                                     std::shared_ptr<const velquin::RecordingClock> clock) {
    return start_scroll_listener(std::move(queue), std::move(clock), open_input_link());
}

}  // namespace velquin::input
