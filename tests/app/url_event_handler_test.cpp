#include "Tessa_Line/url_event_handler.h"

#include <gtest/gtest.h>

#include <memory>

using tessa::URLEventListener;
using tessa::app::URLEventHandler;

namespace {

struct Recorder : QObject, URLEventListener {
    QStringList received;
    void handleURL(const QString &url) override { received << url; }
};

}  // namespace

TEST(URLEventHandler, PassesSchemeAddressesToLiveListenersInOrder) {
    URLEventHandler handler;
    Recorder first;
    auto released = std::make_unique<Recorder>();
    Recorder twice;
    handler.addListener(&first);
    handler.addListener(released.get());
    handler.addListener(&twice);
    handler.addListener(&twice);
    released.reset();

    EXPECT_TRUE(handler.handleEvent("tessa-line://bitly?code=1&state=s"));
    EXPECT_EQ(first.received, QStringList{"tessa-line://bitly?code=1&state=s"});
    EXPECT_EQ(twice.received.size(), 2);
}

TEST(URLEventHandler, IgnoresWhatIsNotOurAddress) {
    URLEventHandler handler;
    Recorder listener;
    handler.addListener(&listener);
    for (const QString text : {"", "hello", "https://bitly.com/x", "--verbose", "tessa-line:/%zz"})
        EXPECT_FALSE(handler.handleEvent(text)) << text.toStdString();
    EXPECT_TRUE(listener.received.isEmpty());
    // With no listener an address is simply dropped.
    URLEventHandler empty;
    EXPECT_TRUE(empty.handleEvent("tessa-line://rebrandly"));
}

TEST(URLEventHandler, RemovesTheFirstEntryOfThatListenerOnly) {
    URLEventHandler handler;
    Recorder a, b;
    EXPECT_FALSE(handler.removeListener(&a));
    handler.addListener(&a);
    handler.addListener(&a);
    handler.addListener(&b);
    EXPECT_TRUE(handler.removeListener(&a));
    handler.handleEvent("tessa-line://x");
    EXPECT_EQ(a.received.size(), 1);
    EXPECT_EQ(b.received.size(), 1);
}
