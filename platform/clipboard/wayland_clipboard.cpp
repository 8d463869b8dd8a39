#include "platform/clipboard/wayland_clipboard.h"

#include "platform/clipboard/data_control_selection.h"
#include "platform/clipboard/x11_clipboard_changes.h"
#include "platform/clipboard/x11_selection_reader.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace tessa::platform {

namespace {

Q_LOGGING_CATEGORY(lcClipboard, "tessaline.clipboard")

}  // namespace

// Reads through data-control while it is offered, through Xwayland
// otherwise.
class WaylandClipboard::Routes : public ForeignSelection {
public:
    Routes(std::unique_ptr<X11SelectionReader> x11) : x11_(std::move(x11)) {}

    SelectionContents read(bool text, const QStringList &mimeTypes, std::chrono::steady_clock::time_point deadline,
                           const std::atomic_bool &stop) override {
        if (!dataControl.isOffered()) {
            SelectionContents contents = x11_->read(text, mimeTypes, deadline, stop);
            // There a clipboard nobody holds on Xwayland is empty too.
            if (dataControl.handsXwaylandEveryCopy()) contents.ownerless = false;
            return contents;
        }
        SelectionContents contents = dataControl.read(text, mimeTypes, deadline, stop);
        // Data-control sees every program's copy: a clipboard nobody holds
        // there is empty, not out of reach.
        contents.ownerless = false;
        return contents;
    }
    void forget() override {
        x11_->forget();
        dataControl.forget();
    }

    DataControlSelection dataControl;

private:
    std::unique_ptr<X11SelectionReader> x11_;
};

std::unique_ptr<WaylandClipboard> WaylandClipboard::create(QObject *parent) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto x11 = std::make_unique<X11SelectionReader>();
    const std::optional<quint8> xfixes = x11->xfixesFirstEvent();
    const std::optional<quint32> clipboardAtom = x11->clipboardAtom();
    if (!xfixes || !clipboardAtom) return nullptr;
    auto routes = std::make_unique<Routes>(std::move(x11));
    DataControlSelection *dataControl = &routes->dataControl;
    return std::unique_ptr<WaylandClipboard>(
        new WaylandClipboard(std::move(routes), dataControl, *xfixes, *clipboardAtom, parent));
}

// Until data-control is up, and where it is not offered, a clipboard nobody
// holds on Xwayland may hold a Wayland program's copy: unreachable, not
// empty. Not on mutter, which hands Xwayland every copy.
WaylandClipboard::WaylandClipboard(std::unique_ptr<Routes> routes, DataControlSelection *dataControl,
                                   quint8 xfixesFirstEvent, quint32 clipboardAtom, QObject *parent)
    : QtClipboard(std::move(routes), true, parent), dataControl_(dataControl) {
    connect(dataControl_, &DataControlSelection::ready, this, [this](bool offered) {
        if (offered)
            qCInfo(lcClipboard) << "The clipboard goes through the compositor's data-control protocol.";
        else if (dataControl_->handsXwaylandEveryCopy())
            qCInfo(lcClipboard) << "The compositor offers no data-control protocol; the clipboard goes through "
                                   "Xwayland, which the compositor hands every copy.";
        else
            qCInfo(lcClipboard) << "The compositor offers no data-control protocol; the clipboard goes through "
                                   "Xwayland, which sees a Wayland program's copy only when the compositor hands "
                                   "it over.";
    });
    connect(dataControl_, &DataControlSelection::changed, this, [this](bool ours) {
        // Ours was counted when it was made.
        if (!ours) foreignChanged();
    });
    // Made again by the route itself; Xwayland meanwhile.
    connect(dataControl_, &DataControlSelection::lost, this, [](bool silent) {
        if (silent)
            qCWarning(lcClipboard) << "The compositor stopped answering on the data-control route; it is made again, "
                                      "and the clipboard goes through Xwayland until it is back.";
        else
            qCWarning(lcClipboard) << "The compositor ended the data-control route; the clipboard goes through "
                                      "Xwayland until it is back.";
    });
    // The copy that stands then comes as a change (a copy made meanwhile was
    // seen only if Xwayland was handed it).
    connect(dataControl_, &DataControlSelection::restored, this,
            [] { qCInfo(lcClipboard) << "The data-control route is back."; });
    connect(dataControl_, &DataControlSelection::gone, this, [this] {
        qCWarning(lcClipboard) << "The data-control route is not up after several attempts; it is tried again now "
                                  "and then.";
        emit routeLost();
    });
    // An X11 program's copy, while the clipboard goes through Xwayland.
    // Through data-control such a copy is announced there, once; what the
    // compositor hands Xwayland of a Wayland program's copy is not another
    // change.
    x11Changes_ = std::make_unique<X11ClipboardChanges>(xfixesFirstEvent, clipboardAtom, [this] {
        if (!throughDataControl()) foreignChanged();
    });
    dataControl_->start();
}

WaylandClipboard::~WaylandClipboard() {
    // The routes, and with them the signals' sender, end with QtClipboard.
    dataControl_->disconnect(this);
}

bool WaylandClipboard::throughDataControl() const { return dataControl_->isOffered(); }

bool WaylandClipboard::qtCopyHolds() const { return !throughDataControl() && QtClipboard::qtCopyHolds(); }

void WaylandClipboard::dropQtCopy() {
    // A copy made through Xwayland before the route was up would answer
    // our reads instead of the clipboard.
    if (QGuiApplication::clipboard()->ownsClipboard()) QGuiApplication::clipboard()->clear();
}

void WaylandClipboard::setText(const QString &text) {
    if (!throughDataControl()) return QtClipboard::setText(text);
    dropQtCopy();
    dataControl_->setText(text);
    noteChange();
}

void WaylandClipboard::setData(const QString &mimeType, const QByteArray &data) {
    if (!throughDataControl()) return QtClipboard::setData(mimeType, data);
    dropQtCopy();
    dataControl_->setData(mimeType, data);
    noteChange();
}

}  // namespace tessa::platform
