#include "platform/clipboard/x11_selection_reader.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// What the owner gave for one request once it answered: a refusal (none)
// or the bytes.
using Answer = std::optional<QByteArray>;

}  // namespace

struct X11SelectionReader::Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t textPlainUtf8 = XCB_ATOM_NONE;
    xcb_atom_t textPlain = XCB_ATOM_NONE;
    std::optional<quint8> xfixesFirstEvent;
    QHash<QString, xcb_atom_t> mimeAtoms;

    // One request to the owner, on a window made for it alone.
    struct Request {
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_atom_t target = XCB_ATOM_NONE;
        Clock::time_point bound;   // given up if still unanswered then
        quint64 read = 0;          // the read that made it
        bool incremental = false;  // the answer comes in pieces
        QByteArray pieces;
        std::optional<Answer> answer;
    };
    // The copy asked about: its owner's window, and each target's request.
    xcb_window_t owner = XCB_WINDOW_NONE;
    QHash<xcb_atom_t, Request> requests;
    bool answeredLate = false;
    // Windows of requests given up on, with when (see retire).
    QList<std::pair<xcb_window_t, Clock::time_point>> retired;
    static constexpr std::chrono::seconds retiredFor{60};
    quint64 reads = 0;

    explicit Connection(const QByteArray &displayName) {
        int screenNumber = 0;
        xcb = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(xcb)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return;
        root = screens.data->root;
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

    bool isValid() const { return xcb && !xcb_connection_has_error(xcb) && root != XCB_WINDOW_NONE; }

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

    // Gives up every request: an answer to one now reaches no request.
    void forget() {
        for (const Request &request : std::as_const(requests)) {
            if (request.answer)
                xcb_destroy_window(xcb, request.window);
            else
                retire(request.window);
        }
        if (!requests.isEmpty()) xcb_flush(xcb);
        requests.clear();
        owner = XCB_WINDOW_NONE;
        answeredLate = false;
    }

    // Asks the owner for `target` anew, giving up an earlier request for it.
    // Window ids are not given out again on one connection, so no late
    // answer to another request can name this one's window.
    void ask(xcb_atom_t target) {
        Request &request = requests[target];
        if (request.window != XCB_WINDOW_NONE) retire(request.window);
        request = Request{};
        request.window = xcb_generate_id(xcb);
        request.target = target;
        // Property changes carry the pieces of an incremental answer.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(xcb, XCB_COPY_FROM_PARENT, request.window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_convert_selection(xcb, request.window, clipboard, target, property, XCB_CURRENT_TIME);
        request.bound = Clock::now() + requestBound;
        request.read = reads;
    }

    // The window of a request given up on stays a while: its owner may
    // still answer there, and an Xlib program whose answer meets a window
    // gone ends on the error (xclip does), taking the user's copy along.
    void retire(xcb_window_t window) {
        const Clock::time_point now = Clock::now();
        while (!retired.isEmpty() && now - retired.first().second >= retiredFor)
            xcb_destroy_window(xcb, retired.takeFirst().first);
        retired.append({window, now});
    }

    const std::optional<Answer> &answerTo(xcb_atom_t target) const { return requests.find(target)->answer; }

    // Reads and deletes the property on `window`; none when it is missing
    // or too large.
    std::optional<QByteArray> takeProperty(xcb_window_t window, xcb_atom_t *type = nullptr) {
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

    Request *requestOn(xcb_window_t window) {
        for (Request &request : requests)
            if (request.window == window && !request.answer) return &request;
        return nullptr;
    }

    void answered(Request &request, Answer answer) {
        request.answer = std::move(answer);
        request.pieces.clear();
    }

    // Takes an answer, or a piece of one, to a request still waiting.
    void take(const xcb_generic_event_t *event) {
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            Request *request = requestOn(notify->requestor);
            // The window is the request's own; the owner names the target it
            // answers besides.
            if (!request || request->incremental || notify->selection != clipboard || notify->target != request->target)
                return;
            if (request->read != reads) answeredLate = true;
            if (notify->property == XCB_ATOM_NONE) return answered(*request, std::nullopt);
            xcb_atom_t type = XCB_ATOM_NONE;
            std::optional<QByteArray> bytes = takeProperty(request->window, &type);
            if (bytes && type == incr) {
                // The owner writes the pieces, each once we deleted the last;
                // each is a request of its own.
                request->incremental = true;
                request->bound = Clock::now() + requestBound;
                return;
            }
            return answered(*request, std::move(bytes));
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            Request *request = requestOn(change->window);
            if (!request || !request->incremental || change->atom != property ||
                change->state != XCB_PROPERTY_NEW_VALUE)
                return;
            const std::optional<QByteArray> piece = takeProperty(request->window);
            // An empty piece ends it.
            if (!piece) return answered(*request, std::nullopt);
            if (piece->isEmpty()) return answered(*request, request->pieces);
            request->pieces += *piece;
            if (quint32(request->pieces.size()) > maximumBytes) return answered(*request, std::nullopt);
            request->bound = Clock::now() + requestBound;
            return;
        }
        default: return;
        }
    }

    // Waits until the owner answered each of `wanted`, asking for those not
    // asked yet and again for those unanswered past their bound; false when
    // `deadline` passed first.
    bool await(const QList<xcb_atom_t> &wanted, Clock::time_point deadline, const std::atomic_bool &stop) {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(xcb)) {
                const Reply<xcb_generic_event_t> owned(event);
                take(event);
            }
            const Clock::time_point now = Clock::now();
            Clock::time_point next = deadline;
            bool asked = false;
            bool waiting = false;
            for (const xcb_atom_t target : wanted) {
                auto found = requests.constFind(target);
                if (found != requests.constEnd() && found->answer) continue;
                if (found == requests.constEnd() || now >= found->bound) {
                    ask(target);
                    asked = true;
                }
                waiting = true;
                next = std::min(next, requests.value(target).bound);
            }
            if (asked) xcb_flush(xcb);
            if (!waiting) return true;
            if (xcb_connection_has_error(xcb) || stop) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now);
            if (now >= deadline) return false;
            // In slices, so that a stop is seen soon.
            pollfd socket{xcb_get_file_descriptor(xcb), POLLIN, 0};
            ::poll(&socket, 1, int(std::clamp<qint64>(left.count(), 0, 50)));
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

void X11SelectionReader::forget() {
    if (isValid()) c_->forget();
}

X11SelectionReader::Contents X11SelectionReader::read(bool text, const QStringList &mimeTypes,
                                                      Clock::time_point deadline, const std::atomic_bool &stop) {
    Contents out;
    if (!isValid()) c_ = std::make_unique<Connection>(displayName_);
    if (!isValid()) return out;
    Connection &c = *c_;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c.xcb, xcb_get_selection_owner(c.xcb, c.clipboard), nullptr));
    if (!owner) return out;
    // What was asked of another owner is not this copy's.
    if (owner->owner != c.owner) c.forget();
    if (owner->owner == XCB_WINDOW_NONE) {
        out.answered = true;
        out.ownerless = true;
        return out;
    }
    c.owner = owner->owner;
    ++c.reads;
    const auto unanswered = [&c, &out] {
        out.answeredLate = c.answeredLate;
        return out;
    };
    if (!c.await({c.targets}, deadline, stop)) return unanswered();
    QList<xcb_atom_t> offered;
    if (const Answer &targets = *c.answerTo(c.targets)) {
        for (qsizetype i = 0; i + 4 <= targets->size(); i += 4) {
            xcb_atom_t atom = 0;
            std::memcpy(&atom, targets->constData() + i, 4);
            offered.append(atom);
        }
    }
    // An owner that lists no targets may still give text when asked.
    const auto offers = [&offered](xcb_atom_t target) { return offered.isEmpty() || offered.contains(target); };
    QList<xcb_atom_t> types;
    for (const QString &mimeType : mimeTypes) {
        const xcb_atom_t target = c.mimeAtom(mimeType);
        if (target != XCB_ATOM_NONE && offered.contains(target) && !types.contains(target)) types.append(target);
    }
    // The text and the types are asked at once: an owner may answer them
    // in any order.
    if (text) {
        for (const xcb_atom_t target : {c.utf8String, c.textPlainUtf8, c.textPlain, xcb_atom_t(XCB_ATOM_STRING)}) {
            if (!offers(target)) continue;
            if (!c.await(QList<xcb_atom_t>{target} + types, deadline, stop)) return unanswered();
            const Answer &answer = *c.answerTo(target);
            if (!answer) continue;
            out.text = target == XCB_ATOM_STRING ? QString::fromLatin1(*answer) : QString::fromUtf8(*answer);
            break;
        }
    }
    if (!c.await(types, deadline, stop)) return unanswered();
    for (const QString &mimeType : mimeTypes) {
        const xcb_atom_t target = c.mimeAtom(mimeType);
        if (!types.contains(target)) continue;
        if (const Answer &answer = *c.answerTo(target)) out.data.insert(mimeType, *answer);
    }
    // Handed over: nothing of the copy stays here.
    c.forget();
    out.answered = true;
    return out;
}

}  // namespace tessa::platform
