#include "TessalineKit/async/published.h"
#include "TessalineKit/model/o11y.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tessa;

namespace {

class ErrorCounter : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override {}
    void logError(const std::exception_ptr &) override { ++errors; }
    int errors = 0;
};

}  // namespace

TEST(PublishedTest, NewSubscriberGetsCurrentValueAtOnceThenEveryAssignmentInOrder) {
    Published<int> value(1);
    QObject context;
    QList<int> seen;
    value.subscribe(&context, [&](const int &v) { seen << v; });
    EXPECT_EQ(seen, QList<int>({1})) << "the current value arrives inside subscribe()";

    value = 2;
    value.set(2);  // an equal value is delivered too
    value = 3;
    EXPECT_EQ(seen, QList<int>({1, 2, 2, 3}));
    EXPECT_EQ(value.value(), 3);
}

TEST(PublishedTest, LateSubscriberStartsFromTheLatestValue) {
    Published<QString> value(QStringLiteral("a"));
    value = QStringLiteral("b");
    QStringList seen;
    value.subscribe(nullptr, [&](const QString &v) { seen << v; });
    EXPECT_EQ(seen, QStringList({"b"}));
}

TEST(PublishedTest, SubscriptionEndsWithItsContextOrOnUnsubscribe) {
    Published<int> value(0);
    auto context = std::make_unique<QObject>();
    QObject other;
    int byContext = 0, byId = 0;
    value.subscribe(context.get(), [&](const int &) { ++byContext; });
    const auto id = value.subscribe(&other, [&](const int &) { ++byId; });
    EXPECT_EQ(value.subscriberCount(), 2u);

    context.reset();
    value.unsubscribe(id);
    value = 1;
    EXPECT_EQ(byContext, 1);
    EXPECT_EQ(byId, 1);
    EXPECT_EQ(value.subscriberCount(), 0u);
}

TEST(PublishedTest, AssignmentDuringDeliveryReachesEverySubscriberInOrder) {
    Published<int> value(0);
    QList<int> first, second;
    value.subscribe(nullptr, [&](const int &v) {
        first << v;
        if (v == 1) value = 2;  // re-entrant assignment
    });
    value.subscribe(nullptr, [&](const int &v) { second << v; });

    value = 1;
    EXPECT_EQ(first, QList<int>({0, 1, 2}));
    EXPECT_EQ(second, QList<int>({0, 1, 2})) << "1 must reach the second subscriber before 2";
    EXPECT_EQ(value.value(), 2);
}

TEST(PublishedTest, SubscriberAddedOrRemovedDuringDelivery) {
    Published<int> value(0);
    QList<int> late;
    Publisher<int>::SubscriptionId victim = 0;
    int victimCalls = 0;
    value.subscribe(nullptr, [&](const int &v) {
        if (v == 1) {
            value.subscribe(nullptr, [&](const int &x) { late << x; });
            value.unsubscribe(victim);
        }
    });
    victim = value.subscribe(nullptr, [&](const int &) { ++victimCalls; });

    value = 1;
    EXPECT_EQ(late, QList<int>({1})) << "the new subscriber gets the value once, from subscribe()";
    EXPECT_EQ(victimCalls, 1) << "removed before this delivery reached it";
    value = 2;
    EXPECT_EQ(late, QList<int>({1, 2}));
}

TEST(PublishedTest, ThrowingSubscriberIsLoggedAndOthersStillGetTheValue) {
    auto counter = std::make_shared<ErrorCounter>();
    o11y::registerAdapter(counter);
    Published<int> value(0);
    QList<int> seen;
    value.subscribe(nullptr, [](const int &v) {
        if (v == 1) throw std::runtime_error("subscriber failed");
    });
    value.subscribe(nullptr, [&](const int &v) { seen << v; });
    value = 1;
    EXPECT_EQ(seen, QList<int>({0, 1}));
    EXPECT_EQ(counter->errors, 1);
    o11y::resetForTesting();
}

TEST(PublishedTest, LaterValuesSkipTheCurrentOneAndArriveInALaterLoopTurnInOrder) {
    Published<int> value(1);
    auto context = std::make_unique<QObject>();
    QList<int> seen;
    subscribeToLaterValues(value, context.get(), [&](const int &v) { seen << v; });
    value = 2;
    value = 3;
    EXPECT_TRUE(seen.isEmpty()) << "nothing inside the assignment";
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QList<int>({2, 3}));

    value = 4;
    context.reset();  // gone before its turn came
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QList<int>({2, 3}));
}
