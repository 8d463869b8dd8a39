#include "platform/clipboard/x11_selection_reader.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessa::platform {

namespace {

using Clock = std::chrono::steady_clock;

// More than any address or picture anyone copies; a larger answer is read
// as no answer rather than held in memory.
constexpr quint32 maximumBytes = 16 * 1024 * 1024;

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

// The owner's answer to one request: none in time (outer), a refusal (inner
// none), or the bytes.
using Answer = std::optional<std::optional<QByteArray>>;

}  // namespace

struct X11SelectionReader::Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t textPlainUtf8 = XCB_ATOM_NONE;
    xcb_atom_t textPlain = XCB_ATOM_NONE;
    std::optional<quint8> xfixesFirstEvent;
    QHash<QString, xcb_atom_t> mimeAtoms;

    explicit Connection(const QByteArray &displayName) {
        int screenNumber = 0;
        xcb = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(xcb)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return;
        window = xcb_generate_id(xcb);
        // Property changes carry the pieces of an incremental transfer.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard = atom("CLIPBOARD");
        targets = atom("TARGETS");
        property = atom("TESSALINE_SELECTION");
        incr = atom("INCR");
        utf8String = atom("UTF8_STRING");
        textPlainUtf8 = atom("text/plain;charset=utf-8");
        textPlain = atom("text/plain");
        const Reply<xcb_query_extension_reply_t> xfixes(
            xcb_query_extension_reply(xcb, xcb_query_extension(xcb, 6, "XFIXES"), nullptr));
        if (xfixes && xfixes->present) xfixesFirstEvent = xfixes->first_event;
    }
    ~Connection() {
        if (xcb) xcb_disconnect(xcb);
    }

    bool isValid() const { return xcb && !xcb_connection_has_error(xcb) && window != XCB_WINDOW_NONE; }

    xcb_atom_t atom(const QByteArray &name) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, quint16(name.size()), name.constData()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    xcb_atom_t mimeAtom(const QString &mimeType) {
        auto found = mimeAtoms.constFind(mimeType);
        if (found != mimeAtoms.constEnd()) return *found;
        return mimeAtoms.insert(mimeType, atom(mimeType.toUtf8())).value();
    }

    // The next event `wanted` takes; events before it are dropped.
    template <typename Wanted>
    Reply<xcb_generic_event_t> waitFor(Wanted wanted, Clock::time_point deadline, const std::atomic_bool &stop) {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(xcb)) {
                Reply<xcb_generic_event_t> owned(event);
                if (wanted(event)) return owned;
            }
            if (xcb_connection_has_error(xcb) || stop) return nullptr;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return nullptr;
            // In slices, so that a stop is seen soon.
            pollfd socket{xcb_get_file_descriptor(xcb), POLLIN, 0};
            ::poll(&socket, 1, int(std::min<qint64>(left.count(), 50)));
        }
    }

    // Reads and deletes our property; none when it is missing or too large.
    std::optional<QByteArray> takeProperty(xcb_atom_t *type = nullptr) {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maximumBytes / 4), nullptr));
        if (!reply) return std::nullopt;
        if (reply->bytes_after > 0) {
            xcb_delete_property(xcb, window, property);
            return std::nullopt;
        }
        if (type) *type = reply->type;
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    Answer convert(xcb_atom_t target, Clock::time_point deadline, const std::atomic_bool &stop) {
        xcb_delete_property(xcb, window, property);
        xcb_convert_selection(xcb, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(xcb);
        const xcb_window_t requestor = window;
        const xcb_atom_t selection = clipboard;
        // An answer to another request is not this one's: a late answer to a
        // request given up on reaches a later connection's window when the
        // server hands that connection the same window id again.
        const Reply<xcb_generic_event_t> event = waitFor(
            [requestor, selection, target](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
                const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
                return notify->requestor == requestor && notify->selection == selection && notify->target == target;
            },
            deadline, stop);
        if (!event) return std::nullopt;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(event.get())->property == XCB_ATOM_NONE)
            return std::optional<QByteArray>();
        xcb_atom_t type = XCB_ATOM_NONE;
        std::optional<QByteArray> bytes = takeProperty(&type);
        if (bytes && type == incr) return readIncrementally(deadline, stop);
        return bytes;
    }

    // The owner writes the data piece by piece, each once we deleted the
    // last; an empty piece ends it.
    Answer readIncrementally(Clock::time_point deadline, const std::atomic_bool &stop) {
        QByteArray whole;
        const xcb_window_t requestor = window;
        const xcb_atom_t ours = property;
        for (;;) {
            const Reply<xcb_generic_event_t> event = waitFor(
                [requestor, ours](const xcb_generic_event_t *e) {
                    const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                    return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->window == requestor &&
                           change->atom == ours && change->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline, stop);
            if (!event) return std::nullopt;
            const std::optional<QByteArray> piece = takeProperty();
            if (!piece) return std::optional<QByteArray>();
            if (piece->isEmpty()) return std::optional<QByteArray>(whole);
            whole += *piece;
            if (quint32(whole.size()) > maximumBytes) return std::optional<QByteArray>();
        }
    }
};

X11SelectionReader::X11SelectionReader(const QByteArray &displayName)
    : c_(std::make_unique<Connection>(displayName)), displayName_(displayName) {}

X11SelectionReader::~X11SelectionReader() = default;

bool X11SelectionReader::isValid() const { return c_ && c_->isValid(); }

std::optional<quint8> X11SelectionReader::xfixesFirstEvent() const { return c_ ? c_->xfixesFirstEvent : std::nullopt; }

std::optional<quint32> X11SelectionReader::clipboardAtom() const {
    if (!isValid() || c_->clipboard == XCB_ATOM_NONE) return std::nullopt;
    return c_->clipboard;
}

X11SelectionReader::Contents X11SelectionReader::read(bool text, const QStringList &mimeTypes,
                                                      Clock::time_point deadline, const std::atomic_bool &stop) {
    Contents out;
    // After an owner let a request go unanswered, its late answer must not
    // be taken for the next one's: each such request ends its connection.
    if (!isValid()) c_ = std::make_unique<Connection>(displayName_);
    if (!isValid()) return out;
    Connection &c = *c_;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c.xcb, xcb_get_selection_owner(c.xcb, c.clipboard), nullptr));
    if (!owner) return out;
    if (owner->owner == XCB_WINDOW_NONE) {
        out.answered = true;
        out.ownerless = true;
        return out;
    }
    const auto timedOut = [this, &out] {
        c_.reset();
        out.answered = false;
        return out;
    };
    const Answer targets = c.convert(c.targets, deadline, stop);
    if (!targets) return timedOut();
    QList<xcb_atom_t> offered;
    if (*targets) {
        const QByteArray &bytes = **targets;
        for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
            xcb_atom_t atom = 0;
            std::memcpy(&atom, bytes.constData() + i, 4);
            offered.append(atom);
        }
    }
    // An owner that lists no targets may still give text when asked.
    const auto offers = [&offered](xcb_atom_t target) { return offered.isEmpty() || offered.contains(target); };
    if (text) {
        for (const xcb_atom_t target : {c.utf8String, c.textPlainUtf8, c.textPlain, xcb_atom_t(XCB_ATOM_STRING)}) {
            if (!offers(target)) continue;
            const Answer answer = c.convert(target, deadline, stop);
            if (!answer) return timedOut();
            if (!*answer) continue;
            out.text = target == XCB_ATOM_STRING ? QString::fromLatin1(**answer) : QString::fromUtf8(**answer);
            break;
        }
    }
    for (const QString &mimeType : mimeTypes) {
        const xcb_atom_t target = c.mimeAtom(mimeType);
        if (target == XCB_ATOM_NONE || !offered.contains(target)) continue;
        const Answer answer = c.convert(target, deadline, stop);
        if (!answer) return timedOut();
        if (*answer) out.data.insert(mimeType, **answer);
    }
    out.answered = true;
    return out;
}

}  // namespace tessa::platform
