#include "platform/url_events/application_bus_service.h"

#include "support/sync_wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <gtest/gtest.h>

using tessa::platform::ApplicationBusService;
using tessa::test::waitUntil;

namespace {

const QString id = QStringLiteral("example.tessaline.BusTest");

// A call from another connection on the throwaway desktop's session bus, as
// a desktop would make it.
QDBusMessage call(const QString &method, const QVariantList &arguments) {
    static QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "caller");
    QDBusMessage message = QDBusMessage::createMethodCall(id, ApplicationBusService::objectPath(id),
                                                          "org.freedesktop.Application", method);
    message.setArguments(arguments);
    QDBusPendingCall pending = caller.asyncCall(message);
    waitUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

}  // namespace

TEST(ApplicationBusService, ObjectPathFollowsTheId) {
    EXPECT_EQ(ApplicationBusService::objectPath("example.tessaline.TessaLine"), "/example/tessaline/TessaLine");
    EXPECT_EQ(ApplicationBusService::objectPath("org.x-y.App"), "/org/x_y/App");
}

TEST(ApplicationBusService, HandsOverOpenedAddressesAndActivation) {
    ApplicationBusService service(id);
    ASSERT_EQ(service.registerOn(QDBusConnection::sessionBus()), QString());
    QSignalSpy opened(&service, &ApplicationBusService::opened);
    QSignalSpy activated(&service, &ApplicationBusService::activated);

    const QStringList uris{"tessa-line://bitly/?code=a&state=s", "tessa-line://rebrandly/#access_token=t"};
    EXPECT_EQ(call("Open", {uris, QVariantMap{{"desktop-startup-id", "x"}}}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.at(0).at(0).toString(), uris.at(0));
    EXPECT_EQ(opened.at(1).at(0).toString(), uris.at(1));

    EXPECT_EQ(call("Activate", {QVariantMap()}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitUntil([&] { return activated.size() == 1; }));

    // No actions are declared.
    const QDBusMessage refused = call("ActivateAction", {QString("quit"), QVariantList(), QVariantMap()});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(opened.size(), 2);
}

TEST(ApplicationBusService, ANameTakenElsewhereIsReportedAndFreedOnRelease) {
    auto first = std::make_unique<ApplicationBusService>(id);
    ASSERT_EQ(first->registerOn(QDBusConnection::sessionBus()), QString());
    ApplicationBusService second(id);
    const QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    EXPECT_NE(second.registerOn(other), QString());

    first.reset();
    EXPECT_EQ(second.registerOn(other), QString());
}
