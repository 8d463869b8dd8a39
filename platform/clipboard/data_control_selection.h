#pragma once

#include "platform/clipboard/foreign_selection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tessa::platform {

// A Wayland seat's clipboard through the compositor's data-control protocol
// (sway and other wlroots compositors, KWin; not mutter), which lets a client
// without a window see every copy, read it and make its own. It has its own
// connection to the compositor, served by a thread of its own: neither a
// slow owner nor the compositor ever holds the thread that made it.
//
// The connection is made on that thread once started; until it is ready,
// and while it is made again after the compositor ended it, isOffered() is
// false and a read reads nothing.
//
// One client takes only so much of it: of an offer's types only the first
// maximumOfferTypes are kept (and its text types, wherever they come), and
// no more than maximumSends of our copy's readers are served at once (a
// further one gets nothing). Should the compositor end the connection all
// the same (KWin does when a copy of thousands of types is more than the
// connection carries in time), it is made again: at once, then further
// apart, up to `Retry::longest`, for as long as it takes. A route made again
// announces the copy the compositor hands it as a change: it may have been
// made while the route was down. The first connection is bounded as each
// attempt is: a compositor that takes it and never answers on it is tried
// again, Xwayland meanwhile.
//
// The compositor may also go silent on the route without ending it (KWin,
// when it cannot send us all of a copy of thousands of types, drops all it
// would tell us further until we ask it something). So it is asked for a
// round trip before each read, after whatever it told us, and after
// `Retry::quietCheck` of quiet; one unanswered for `Retry::answerBound` ends
// the route, made again as above, and a read waiting for it reads through
// the new one.
//
// A read that ends unanswered keeps its pipes and what came through them:
// the next read of the same copy goes on from there, and takes what the
// owner wrote meanwhile (a slow owner answers the requests an earlier read
// made). A request unanswered for `requestBound` is made again, the
// earlier one still open: whichever the owner answers is read.
class DataControlSelection : public QObject, public ForeignSelection {
    Q_OBJECT
public:
    static constexpr int maximumOfferTypes = 256;
    static constexpr int maximumSends = 64;
    // Past the copy the compositor hands a route as it is made (one more
    // than the connection carries ends it within a second), short next to
    // how far apart a program's copies come: a program that ends the route
    // with a copy now and then must not push the attempts ever further apart.
    static constexpr std::chrono::milliseconds stoodAWhile{3000};
    // As the X11 reader's: how long one request to the owner may go
    // unanswered before it is made again.
    static constexpr std::chrono::milliseconds requestBound{5000};

    struct Retry {
        // After the first attempt that failed; doubled after each further one.
        std::chrono::milliseconds first{250};
        // Short next to how long a copy stands: a route made again while a
        // copy the connection cannot carry stands ends again at once, and one
        // made in the while between two such copies reads the copy made
        // meanwhile.
        std::chrono::milliseconds longest{5000};
        // An attempt whose route is not up by then failed.
        std::chrono::milliseconds attemptBound{5000};
        // Failed attempts in a row before gone() (the tries go on).
        int tellAfter = 6;
        // A route that stood this long before it ended is made again at
        // once, and the attempts are counted from none again; one that ended
        // sooner counts as a failed attempt.
        std::chrono::milliseconds stable{stoodAWhile};
        // A round trip to the compositor unanswered this long ends the
        // route, which is then made again: it stopped answering. Far past
        // how long a busy compositor takes: ending the route drops our
        // copy from the clipboard.
        std::chrono::milliseconds answerBound{3000};
        // A round trip is made after the compositor went quiet this long.
        std::chrono::milliseconds quietCheck{30000};
    };

    // Connects to the compositor `displayName` ($WAYLAND_DISPLAY when empty;
    // nothing without either).
    explicit DataControlSelection(const QByteArray &displayName = {}, QObject *parent = nullptr);
    DataControlSelection(const QByteArray &displayName, Retry retry, QObject *parent = nullptr);
    ~DataControlSelection() override;
    DataControlSelection(const DataControlSelection &) = delete;
    DataControlSelection &operator=(const DataControlSelection &) = delete;

    // Connects, on the client's thread; ready() tells how that went.
    void start();

    // The compositor offers the protocol, the route is up and still stands.
    bool isOffered() const;
    // The compositor is mutter, which hands Xwayland every copy at once,
    // not only while an X11 window has the focus. Known once ready() came.
    bool handsXwaylandEveryCopy() const;

    // Reads the current copy, each asked type through a pipe of its own, all
    // at once, once the compositor answered a round trip; the text as the
    // first of the usual text types offered. A type larger than 16 MiB reads
    // as not offered. Safe from any one thread.
    SelectionContents read(bool text, const QStringList &mimeTypes, std::chrono::steady_clock::time_point deadline,
                           const std::atomic_bool &stop) override;
    // Gives up what is asked and drops what was read of the copy read last.
    // From the thread that reads.
    void forget() override;

    // Takes the clipboard with `text`, offered as UTF-8 under the text types
    // that Wayland and X11 programs ask for, or with `bytes` as `mimeType`,
    // and serves them from the thread until another copy replaces them.
    void setText(const QString &text);
    void setData(const QString &mimeType, const QByteArray &bytes);

signals:
    // The route is up (the protocol is offered), or will never be. From the
    // client's thread.
    void ready(bool offered);
    // The clipboard changed after the route was up, or the route came back
    // (what stands then may be new): `ours` when it now holds what we set.
    // From the client's thread.
    void changed(bool ours);
    // The compositor went away or ended the route, or the route was ended
    // because the compositor stopped answering on it (`silent`); isOffered()
    // is false until restored(). From the client's thread.
    void lost(bool silent);
    // The route is up again after lost(); changed() follows, for the copy
    // that stands now. From the client's thread.
    void restored();
    // The route did not come (back) within Retry::tellAfter attempts; said
    // once an end. From the client's thread.
    void gone();

private:
    class Client;
    struct Kept;
    std::unique_ptr<Client> client_;
    // The reading thread's alone.
    std::unique_ptr<Kept> kept_;
};

}  // namespace tessa::platform
