// A Wayland program's copy, made through the compositor's data-control, for
// the end-to-end tests in a Wayland session:
//   wayland_owner DELAY-MS TEXT [secret | TYPES]
//     copies TEXT as UTF-8 text and answers each request for it DELAY-MS
//     after it came, as a loaded program does; prints "copied" once the
//     compositor took the copy and "asked TYPE" as each request comes, and
//     ends once another program copies. With "secret" the copy is marked
//     secret as a password manager marks it, and the requests are answered
//     one at a time, each DELAY-MS after the one before. With a number, the
//     copy offers that many further types first, as a program that offers
//     thousands, and the owner serves nothing: it only holds the clipboard
//     until killed or replaced.
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Owner {
    std::string text;
    std::chrono::milliseconds delay{};
    bool oneAtATime = false;
    Clock::time_point lastDue;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    // When each request is answered, and with what.
    std::multimap<Clock::time_point, std::pair<int, std::string>> due;
    bool replaced = false;
};

const wl_registry_listener registryListener = {
    .global =
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *owner = static_cast<Owner *>(data);
            if (!owner->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
                owner->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            if (!owner->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                owner->manager = static_cast<zwlr_data_control_manager_v1 *>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        },
    .global_remove = [](void *, wl_registry *, uint32_t) {},
};

const zwlr_data_control_source_v1_listener sourceListener = {
    .send =
        [](void *data, zwlr_data_control_source_v1 *, const char *type, int32_t fd) {
            auto *owner = static_cast<Owner *>(data);
            std::printf("asked %s\n", type);
            std::fflush(stdout);
            auto when = Clock::now();
            if (owner->oneAtATime) when = std::max(when, owner->lastDue);
            when += owner->delay;
            owner->lastDue = when;
            const bool hint = std::strcmp(type, "x-kde-passwordManagerHint") == 0;
            owner->due.emplace(when, std::pair(fd, hint ? std::string("secret") : owner->text));
        },
    .cancelled = [](void *data, zwlr_data_control_source_v1 *) { static_cast<Owner *>(data)->replaced = true; },
};

// The device is needed to copy; what it announces is of no interest here.
const zwlr_data_control_device_v1_listener deviceListener = {
    .data_offer = [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {},
    .selection =
        [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
        },
    .finished = [](void *, zwlr_data_control_device_v1 *) {},
    .primary_selection =
        [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
        },
};

}  // namespace

int main(int argc, char **argv) {
    const bool secret = argc == 4 && std::strcmp(argv[3], "secret") == 0;
    const int moreTypes = argc == 4 && !secret ? std::atoi(argv[3]) : 0;
    if (argc != 3 && !secret && moreTypes <= 0) {
        std::fprintf(stderr, "usage: wayland_owner DELAY-MS TEXT [secret | TYPES]\n");
        return 2;
    }
    // A reader that gave up must not end the owner.
    ::signal(SIGPIPE, SIG_IGN);
    Owner owner;
    owner.delay = std::chrono::milliseconds(std::atoi(argv[1]));
    owner.text = argv[2];
    owner.oneAtATime = secret;
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &owner);
    wl_display_roundtrip(display);
    if (!owner.seat || !owner.manager) {
        std::fprintf(stderr, "the compositor offers no data-control\n");
        return 1;
    }
    zwlr_data_control_device_v1 *device = zwlr_data_control_manager_v1_get_data_device(owner.manager, owner.seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, &owner);
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(owner.manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &owner);
    for (int i = 0; i < moreTypes; ++i) {
        const std::string type = "application/x-owner-" + std::to_string(i) + '-' + std::string(160, 't');
        zwlr_data_control_source_v1_offer(source, type.c_str());
        // In batches the compositor takes in.
        if (i % 200 == 199 && wl_display_roundtrip(display) < 0) return 1;
    }
    for (const char *type : {"text/plain;charset=utf-8", "text/plain"}) zwlr_data_control_source_v1_offer(source, type);
    if (secret) zwlr_data_control_source_v1_offer(source, "x-kde-passwordManagerHint");
    zwlr_data_control_device_v1_set_selection(device, source);
    // The compositor hands a copy of thousands of types to us too, more
    // than the connection carries: it may end the connection before the
    // round trip ends, or never end it. It took the copy all the same.
    if (moreTypes > 0) {
        wl_display_flush(display);
        std::printf("copied\n");
        std::fflush(stdout);
        while (!owner.replaced && wl_display_dispatch(display) >= 0) {
        }
        return 0;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::printf("copied\n");
    std::fflush(stdout);

    while (!owner.replaced) {
        while (!owner.due.empty() && owner.due.begin()->first <= Clock::now()) {
            const auto &[fd, bytes] = owner.due.begin()->second;
            [[maybe_unused]] const auto written = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
            owner.due.erase(owner.due.begin());
        }
        wl_display_flush(display);
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0 && wl_display_dispatch(display) < 0) return 1;
        wl_display_dispatch_pending(display);
    }
    return 0;
}
