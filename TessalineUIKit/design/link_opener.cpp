#include "TessalineUIKit/design/link_opener.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/pasteboard_repository.h"

namespace tessa::ui {

LinkOpener::LinkOpener(QUrl address, DependencyContainer &dependencies, QObject *parent)
    : QObject(parent), dependencies_(&dependencies), address_(std::move(address)) {}

LinkOpener::LinkOpener(QObject *parent) : QObject(parent), dependencies_(nullptr) {}

void LinkOpener::setAddress(const QUrl &address) {
    if (address == address_) return;
    address_ = address;
    emit addressChanged();
}

QString LinkOpener::addressText() const { return address_.toString(QUrl::FullyEncoded); }

void LinkOpener::open(const QUrl &address) {
    setAddress(address);
    open();
}

void LinkOpener::open() {
    setUnopened(false);
    if (!URLOpener::isOpenable(address_)) {
        setUnopened(true, true);
        return;
    }
    // An answer about an address no longer shown tells nothing.
    const QUrl asked = address_;
    URLOpener::open(asked, this, [this, asked](bool opened) {
        if (asked == address_) setUnopened(!opened);
    });
}

void LinkOpener::compose(const platform::MailDraft &draft) {
    setAddress(draft.address());
    setUnopened(false);
    const QUrl asked = address_;
    URLOpener::compose(draft, this, [this, asked](bool opened) {
        if (asked == address_) setUnopened(!opened);
    });
}

void LinkOpener::copyAddress() {
    DependencyContainer &dependencies = dependencies_ ? *dependencies_ : AppServices::container();
    if (const auto &pasteboard = dependencies.pasteboard()) pasteboard->copy(address_);
}

void LinkOpener::dismiss() { setUnopened(false); }

void LinkOpener::setUnopened(bool unopened, bool refused) {
    if (unopened == unopened_ && refused == refused_) return;
    unopened_ = unopened;
    refused_ = refused;
    emit unopenedChanged();
}

}  // namespace tessa::ui
