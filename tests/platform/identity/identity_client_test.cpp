#include "platform/identity/identity_client.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using tessa::platform::IdentityClient;
using tessa::platform::IdentitySession;
using tessa::platform::jwtExpiry;

namespace {

QString jwtWith(const QJsonObject &payload) {
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"none"})") + '.' +
                               encode(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".sig");
}

}  // namespace

TEST(IdentityClient, BaseAddressComesFromTheEnvironmentWhenItIsAnHttpAddress) {
    const QUrl fallback("https://clerk.tessaline.example");
    const std::vector<std::pair<QByteArray, QUrl>> cases{
        {"", fallback},
        {"http://127.0.0.1:4321", QUrl("http://127.0.0.1:4321")},
        {"https://id.example.org/base", QUrl("https://id.example.org/base")},
        {"not an address", fallback},
        {"ftp://id.example.org", fallback},
    };
    for (const auto &[value, expected] : cases) {
        qputenv("TESSALINE_IDENTITY_URL", value);
        EXPECT_EQ(IdentityClient::defaultBaseUrl(), expected) << value.constData();
    }
    qunsetenv("TESSALINE_IDENTITY_URL");
}

TEST(IdentityClient, TokenExpiryIsTheExpClaim) {
    EXPECT_EQ(jwtExpiry(jwtWith({{"exp", 1700000000}})), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(jwtExpiry(jwtWith({{"sub", "user_1"}})), std::nullopt);
    EXPECT_EQ(jwtExpiry(jwtWith({{"exp", "soon"}})), std::nullopt);
    EXPECT_EQ(jwtExpiry("not-a-jwt"), std::nullopt);
    EXPECT_EQ(jwtExpiry("a.%%%.c"), std::nullopt);
}

TEST(IdentityClient, OnlyAnActiveUnexpiredSessionIsSignedIn) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const std::vector<std::tuple<QString, std::optional<QDateTime>, bool>> cases{
        {"active", now.addSecs(60), true},   {"active", std::nullopt, true},    {"active", now, false},
        {"pending", now.addSecs(60), false}, {"ended", now.addSecs(60), false}, {"expired", now.addSecs(60), false},
        {"", std::nullopt, false},
    };
    for (const auto &[status, expireAt, signedIn] : cases) {
        IdentitySession session;
        session.status = status;
        session.expireAt = expireAt;
        EXPECT_EQ(session.isSignedIn(now), signedIn) << status.toStdString();
    }
}
