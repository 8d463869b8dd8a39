#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace tessa;

namespace {

// Adapters write what reaches them into one shared log, prefixed with
// their name, so the order across adapters shows.
using CallLog = std::vector<QString>;

class RecordingAnalytics : public Analytics::Adapter {
public:
    RecordingAnalytics(QString name, CallLog &log) : name_(std::move(name)), log_(log) {}
    void track(const QString &event, const QVariantMap &properties) override {
        log_.push_back(name_ + " track " + event + " " + QString::number(properties.size()));
    }
    void identifyUser(const QString &userID) override { log_.push_back(name_ + " identify " + userID); }
    void setUserProperty(const QString &name, const QString &value) override {
        log_.push_back(name_ + " property " + name + "=" + value);
    }
    void setUserPropertyOnce(const QString &name, const QString &value) override {
        log_.push_back(name_ + " once " + name + "=" + value);
    }

private:
    QString name_;
    CallLog &log_;
};

class RecordingO11y : public o11y::Adapter {
public:
    RecordingO11y(QString name, CallLog &log) : name_(std::move(name)), log_(log) {}
    void setUserID(const QString &userID) override { log_.push_back(name_ + " user " + userID); }
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        log_.push_back(name_ + " event " + category + ": " + message + (data ? " +data" : ""));
    }
    void logError(const std::exception_ptr &error) override {
        lastError = error;
        log_.push_back(name_ + " error " + localizedDescription(error));
    }
    std::exception_ptr lastError;

private:
    QString name_;
    CallLog &log_;
};

class FacadesTest : public testing::Test {
protected:
    void SetUp() override {
        Analytics::resetForTesting();
        o11y::resetForTesting();
    }
    void TearDown() override { SetUp(); }
    CallLog log;
};

}  // namespace

TEST_F(FacadesTest, CallsReachAdaptersInRegistrationOrder) {
    Analytics::registerAdapter(std::make_shared<RecordingAnalytics>("A", log));
    Analytics::registerAdapter(std::make_shared<RecordingAnalytics>("B", log));
    Analytics::track("create_link", {{"service", "bitly"}, {"has_tags", true}});
    Analytics::identifyUser("u1");
    EXPECT_EQ(log, (CallLog{"A track create_link 2", "B track create_link 2", "A identify u1", "B identify u1"}));

    log.clear();
    o11y::registerAdapter(std::make_shared<RecordingO11y>("X", log));
    o11y::registerAdapter(std::make_shared<RecordingO11y>("Y", log));
    o11y::logEvent("link-repo", "Loaded");
    o11y::logEvent("link-repo", "Failed", QVariantMap{{"statusCode", 500}});
    EXPECT_EQ(log, (CallLog{"X event link-repo: Loaded", "Y event link-repo: Loaded", "X event link-repo: Failed +data",
                            "Y event link-repo: Failed +data"}));
}

TEST_F(FacadesTest, LateAnalyticsAdapterGetsIdentityThenLatestPropertiesButNoEvents) {
    auto early = std::make_shared<RecordingAnalytics>("early", log);
    Analytics::registerAdapter(early);
    Analytics::track("before", {});
    Analytics::identifyUser("u1");
    Analytics::identifyUser("u2");
    Analytics::setUserProperty("plan", "free");
    Analytics::setUserProperty("plan", "pro");
    Analytics::setUserPropertyOnce("first_version", "5.0");
    Analytics::setUserPropertyOnce("first_version", "5.1");
    EXPECT_EQ(std::count(log.begin(), log.end(), "early once first_version=5.0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "early once first_version=5.1"), 1);

    log.clear();
    Analytics::registerAdapter(std::make_shared<RecordingAnalytics>("late", log));
    EXPECT_EQ(log, (CallLog{"late identify u2", "late property plan=pro", "late once first_version=5.1"}));

    // Registering the same adapter again delivers everything to it twice.
    log.clear();
    Analytics::registerAdapter(early);
    Analytics::track("after");
    EXPECT_EQ(std::count(log.begin(), log.end(), "early track after 0"), 2);
}

TEST_F(FacadesTest, LateAnalyticsAdapterWithNothingToReplayGetsNothing) {
    Analytics::track("lost", {});
    Analytics::registerAdapter(std::make_shared<RecordingAnalytics>("late", log));
    EXPECT_TRUE(log.empty());
}

TEST_F(FacadesTest, O11yRegistrationHandsOverTheUserID) {
    o11y::registerAdapter(std::make_shared<RecordingO11y>("first", log));
    EXPECT_TRUE(log.empty());
    o11y::setUserID("u1");
    o11y::logEvent("x", "not replayed");
    log.clear();
    o11y::registerAdapter(std::make_shared<RecordingO11y>("second", log));
    EXPECT_EQ(log, (CallLog{"second user u1"}));
}

TEST_F(FacadesTest, LogAndThrowRethrowsTheSameError) {
    // Without adapters it still throws.
    EXPECT_THROW(o11y::logAndThrow(std::runtime_error("plain")), std::runtime_error);

    auto adapter = std::make_shared<RecordingO11y>("X", log);
    o11y::registerAdapter(adapter);
    try {
        o11y::logAndThrow(LocalizedErrorWithKey("some.key", std::nullopt));
        FAIL() << "returned";
    } catch (const LocalizedErrorWithKey &e) {
        EXPECT_EQ(e.key(), "some.key");
        // The adapter saw the very object that was thrown.
        try {
            std::rethrow_exception(adapter->lastError);
        } catch (const LocalizedErrorWithKey &logged) {
            EXPECT_EQ(&logged, &e);
        }
    }
    EXPECT_EQ(log, (CallLog{"X error some.key"}));

    // A null pointer still fails, as a generic error.
    EXPECT_THROW(o11y::logAndThrow(std::exception_ptr()), GenericError);
}

TEST_F(FacadesTest, LoggingWhileRegisteringFromAnotherThreadIsSafe) {
    std::atomic<int> events{0};
    class Counting : public o11y::Adapter {
    public:
        explicit Counting(std::atomic<int> &n) : n_(n) {}
        void setUserID(const QString &) override {}
        void logEvent(const QString &, const QString &, const std::optional<QVariantMap> &) override { ++n_; }
        void logError(const std::exception_ptr &) override {}

    private:
        std::atomic<int> &n_;
    };
    std::thread registering([&] {
        for (int i = 0; i < 200; ++i) o11y::registerAdapter(std::make_shared<Counting>(events));
    });
    for (int i = 0; i < 200; ++i) o11y::logEvent("test", "event");
    registering.join();
    o11y::logEvent("test", "last");
    EXPECT_GE(events.load(), 200);
}
