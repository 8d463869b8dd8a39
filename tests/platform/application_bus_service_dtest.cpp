#include "platform/url_events/application_bus_service.h"

#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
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

TEST(ApplicationBusService, TakesTheDeclaredActionsWithoutParameterAndRefusesTheRest) {
    ApplicationBusService service(id);
    service.setActions({"quick-short", "open-pop-up"});
    ASSERT_EQ(service.registerOn(QDBusConnection::sessionBus()), QString());
    QSignalSpy taken(&service, &ApplicationBusService::actionActivated);

    struct Case {
        QString action;
        QVariantList parameter;
        QString refusal;  // part of the error's message; empty: taken
    };
    const Case cases[] = {
        {"quick-short", {}, {}},
        {"open-pop-up", {}, {}},
        {"quit", {}, "No action named \"quit\"; the actions are: quick-short, open-pop-up"},
        {"Quick-Short", {}, "No action named \"Quick-Short\""},
        {"quick-short", {QVariant::fromValue(QDBusVariant(QString("x")))}, "takes no parameter"},
    };
    QStringList expected;
    for (const Case &c : cases) {
        const QDBusMessage reply = call("ActivateAction", {c.action, c.parameter, QVariantMap()});
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.action.toStdString();
            expected << c.action;
        } else {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.action.toStdString();
            EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
            EXPECT_TRUE(reply.errorMessage().contains(c.refusal)) << reply.errorMessage().toStdString();
        }
    }
    // In order, and nothing for a refused call.
    ASSERT_TRUE(waitUntil([&] { return taken.size() == expected.size(); }));
    QCoreApplication::processEvents();
    QStringList names;
    for (const auto &signal : taken) names << signal.at(0).toString();
    EXPECT_EQ(names, expected);
}

TEST(ApplicationBusService, ANameTakenElsewhereIsReportedAndFreedOnRelease) {
    auto first = std::make_unique<ApplicationBusService>(id);
    ASSERT_EQ(first->registerOn(QDBusConnection::sessionBus()), QString());
    ApplicationBusService second(id);
    const QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    EXPECT_EQ(second.registerOn(other).toStdString(),
              QString("Cannot take the name %1 on the session bus: another process holds it").arg(id).toStdString());

    first.reset();
    EXPECT_EQ(second.registerOn(other), QString());
}
