// Editing a user-defined service whose values are in the keychain, through
// the form and the real integration, against a fake provider.
#include "uikit/integrations/integrations_fixture.h"

#include "TessalineKit/integrations/custom_service.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"
#include "fakes/fake_http_server.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::IntegrationConfigurationViewModel;

// The tests put a custom service's secrets in an in-memory keychain, open the edit form on it,
// change the endpoint text and submit against a fake HTTP server. Each looks at both ends of that
// path: the text the form shows, where a value appears as the eight bullets below, and what the
// submit left in the keychain; the first two also check the request the server got. Within a test
// the cases share one server, keychain and integration, so each case stores the original secrets
// again before it builds its form. Edits go in through setEndpoint, which takes text alone, or
// editEndpoint, which also takes the cursor.
const QString mask(8, QChar(0x2022));

// The stored query's values are shown masked, whether the configuration was
// just secured (its values still in memory) or read back after a restart
// (values only in the keychain); an edit that adds a query item keeps them
// and sends none of them empty.
TEST(CustomServiceEditing, StoredQueryValuesShowMaskedAndAreKeptWhenTheQueryChanges) {
    FakeHttpServer server;
    server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"https://s.example/1"})"});
    platform::MemoryCloudStore store;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    auto integration = std::make_shared<CustomServiceIntegration>(store, http, keychain);

    IntegrationHTTPRequest request;
    request.httpMethod = IntegrationHTTPRequest::HTTPMethod::GET;
    request.endpointURL = server.url("/shorten?format=json&key=SECRET-1");
    request.urlParameterKey = "url";
    // The keychain is looked up by this id below, so the configuration and the later peek calls
    // must use the same one.
    const QString id = "custom-service-127.0.0.1";
    const auto secured = std::make_shared<CustomServiceConfiguration>(id, "custom-service", "127.0.0.1", request,
                                                                      CustomServiceConfiguration::Storage::keychain);
    // Both cases describe one configuration. The second goes through toJson and fromJson, which
    // leaves its values to be found in the keychain.
    const struct {
        const char *name;
        IntegrationConfigurationPtr stored;
    } cases[] = {
        {"in the session that secured it", secured},
        {"after a restart",
         std::make_shared<CustomServiceConfiguration>(CustomServiceConfiguration::fromJson(secured->toJson()))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before this one ended by storing three values (json, SECRET-1, en), so the
        // original two are put back first.
        syncWait(integration->storeConfigurationData(secured));
        // Drops earlier requests so that the count of one below belongs to this case's submit.
        server.clearRequests();
        auto repository = std::make_shared<FakeIntegrationRepository>(QList<IntegrationPtr>{integration});
        repository->store({c.stored});
        // The form gets the repository and nothing else from the container; the other nine
        // services are null, so a path that needs one of them cannot be tested here.
        DependencyContainer container(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, repository, nullptr,
                                      nullptr, nullptr);
        int completions = 0;
        IntegrationConfigurationViewModel form(
            container, integration, c.stored, [] {}, [&] { ++completions; });

        // Names stay readable and each value becomes eight bullets whatever its length: the four
        // letters of json and the eight characters of SECRET-1 look alike.
        const QString masked = server.url("/shorten").toString() + "?format=" + mask + "&key=" + mask;
        EXPECT_EQ(form.endpoint(), masked);
        // The text is checked on both sides of the event turn, because a keychain read that
        // finishes late must not swap the masks for real or empty values.
        settleEvents();
        EXPECT_EQ(form.endpoint(), masked);

        form.setEndpoint(form.endpoint() + "&lang=en");
        ASSERT_TRUE(form.canSubmit());
        form.submit();
        // Waiting for an error as well as for completion ends a failed run at once, and the next
        // line then prints its text instead of a bare timeout.
        ASSERT_TRUE(waitUntil([&] { return completions == 1 || form.errorTexts(); }));
        ASSERT_EQ(completions, 1) << qPrintable(form.errorTexts()->errorDescription());

        ASSERT_EQ(server.requestCount(), 1u);
        const QString sent = QString::fromStdString(server.lastRequest().target);
        // The closing & shows that another parameter follows the edited query, so en is the whole
        // value of lang and not the start of a longer one.
        EXPECT_TRUE(sent.startsWith("/shorten?format=json&key=SECRET-1&lang=en&")) << qPrintable(sent);
        const auto item = keychain.peek("custom-service", id);
        ASSERT_TRUE(item);
        // The keychain item holds the query's values without their names, in query order, so the
        // added item's value comes last.
        EXPECT_EQ(CustomServiceSecrets::fromText(*item).query, (QStringList{"json", "SECRET-1", "en"}));
    }
}

// One edit as the endpoint field makes it: the first `before` in the text
// becomes `after`, the cursor after it. `before` empty: an undo of the last
// edit.
struct FieldEdit {
    QString before;
    QString after;
};

// The masks keep the values they stand for through edits around them; a
// mask replaced whole or a value emptied is what the user wrote, and a mask
// edited in part is refused rather than stored as dots or as the old value.
TEST(CustomServiceEditing, EachMaskKeepsItsOwnValueAndOnlyAWholeReplacementOrAClearChangesIt) {
    FakeHttpServer server;
    server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"https://s.example/1"})"});
    platform::MemoryCloudStore store;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    auto integration = std::make_shared<CustomServiceIntegration>(store, http, keychain);

    IntegrationHTTPRequest request;
    request.httpMethod = IntegrationHTTPRequest::HTTPMethod::GET;
    request.endpointURL = server.url("/shorten?format=json&key=SECRET-1&tag=a&tag=SECRET-2");
    request.urlParameterKey = "url";
    const QString id = "custom-service-127.0.0.1";
    // Kept as a plain value so that each case can store a fresh copy, untouched by what an earlier
    // form did.
    const CustomServiceConfiguration secured(id, "custom-service", "127.0.0.1", request,
                                             CustomServiceConfiguration::Storage::keychain);
    const auto restarted =
        std::make_shared<CustomServiceConfiguration>(CustomServiceConfiguration::fromJson(secured.toJson()));

    // The sent and the stored form of one query are listed side by side. A cleared value keeps its
    // place in the stored list: key= gives json, an empty string, a, SECRET-2, so later values
    // still line up with their items.
    const struct {
        const char *name;
        // Applied in order, each to the text the one before it left.
        QList<FieldEdit> edits;
        const char *sentQuery;  // null: refused, nothing sent or stored
        QStringList storedQuery;
    } cases[] = {
        {"key renamed and an item added",
         {{"&key=", "&apikey="}, {"&tag=" + mask + "&tag=" + mask, "&tag=" + mask + "&tag=" + mask + "&lang=en"}},
         "format=json&apikey=SECRET-1&tag=a&tag=SECRET-2&lang=en",
         {"json", "SECRET-1", "a", "SECRET-2", "en"}},
        {"the first of two equal items removed",
         {{"&tag=" + mask, ""}},
         "format=json&key=SECRET-1&tag=SECRET-2",
         {"json", "SECRET-1", "SECRET-2"}},
        {"the second of two equal items removed",
         {{"&tag=" + mask + "&tag=" + mask, "&tag=" + mask}},
         "format=json&key=SECRET-1&tag=a",
         {"json", "SECRET-1", "a"}},
        {"key cleared on purpose",
         {{"key=" + mask, "key="}},
         "format=json&key=&tag=a&tag=SECRET-2",
         {"json", "", "a", "SECRET-2"}},
        {"key's mask replaced whole",
         {{"key=" + mask, "key=NEW-3"}},
         "format=json&key=NEW-3&tag=a&tag=SECRET-2",
         {"json", "NEW-3", "a", "SECRET-2"}},
        {"key's mask removed, then the removal undone",
         {{"key=" + mask, "key="}, {}},
         "format=json&key=SECRET-1&tag=a&tag=SECRET-2",
         {"json", "SECRET-1", "a", "SECRET-2"}},
        {"a letter typed after key's mask", {{"key=" + mask, "key=" + mask + "x"}}, nullptr, {}},
        {"a letter typed into key's mask", {{"key=" + mask, "key=" + mask.left(3) + "x" + mask.mid(3)}}, nullptr, {}},
        {"one dot of key's mask deleted", {{"key=" + mask, "key=" + mask.mid(1)}}, nullptr, {}},
        {"a mask moved by cut and paste",
         {{"&key=" + mask, ""}, {"&tag=" + mask + "&tag=" + mask, "&tag=" + mask + "&tag=" + mask + "&key=" + mask}},
         nullptr,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        syncWait(integration->storeConfigurationData(std::make_shared<CustomServiceConfiguration>(secured)));
        // Taken before the form exists, so a refused edit can be shown to leave the item exactly
        // as it was.
        const QString storedItem = *keychain.peek("custom-service", id);
        server.clearRequests();
        auto repository = std::make_shared<FakeIntegrationRepository>(QList<IntegrationPtr>{integration});
        repository->store({restarted});
        DependencyContainer container(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, repository, nullptr,
                                      nullptr, nullptr);
        int completions = 0;
        IntegrationConfigurationViewModel form(
            container, integration, restarted, [] {}, [&] { ++completions; });
        // Lets the keychain read finish before the edits start. The check after it is an ASSERT
        // because the edits search this exact text.
        settleEvents();
        ASSERT_EQ(form.endpoint(), server.url("/shorten").toString() + "?format=" + mask + "&key=" + mask +
                                       "&tag=" + mask + "&tag=" + mask);

        // The texts shown so far, oldest first; an undo drops the newest and goes back to the one
        // before.
        QStringList shown{form.endpoint()};
        for (const FieldEdit &edit : c.edits) {
            if (edit.before.isEmpty()) {
                shown.removeLast();
                // An undo brings back the whole earlier text with no cursor. For the removed key
                // mask this means the returning bullets must stand for SECRET-1 again.
                form.setEndpoint(shown.last());
                continue;
            }
            // Finds the first match, so the edit for the second of two equal items has to name
            // both tags and replace them with one.
            const qsizetype at = form.endpoint().indexOf(edit.before);
            ASSERT_GE(at, 0) << qPrintable(edit.before);
            // QString::replace changes the string in place, hence the copy.
            const QString text = QString(form.endpoint()).replace(at, edit.before.size(), edit.after);
            // The cursor is what tells equal items apart. Removing either tag leaves the same
            // text, but the cursor ends right after key's mask when the first went, keeping
            // SECRET-2, and at the end of the text when the second went, keeping a.
            form.editEndpoint(text, int(at + edit.after.size()));
            shown << text;
        }

        if (!c.sentQuery) {
            EXPECT_TRUE(form.endpointMaskIsEdited());
            // A partly edited mask is reported by its own flag, while the address around it still
            // counts as valid.
            EXPECT_FALSE(form.endpointIsInvalid());
            EXPECT_FALSE(form.canSubmit());
            // Called although canSubmit is false: submit has to refuse by itself and not rely on a
            // disabled button.
            form.submit();
            // Gives a run that was started wrongly the chance to reach the server before the
            // counts are read.
            settleEvents();
            EXPECT_EQ(server.requestCount(), 0u);
            EXPECT_EQ(keychain.peek("custom-service", id), storedItem);
            continue;
        }
        EXPECT_FALSE(form.endpointMaskIsEdited());
        ASSERT_TRUE(form.canSubmit());
        form.submit();
        ASSERT_TRUE(waitUntil([&] { return completions == 1 || form.errorTexts(); }));
        ASSERT_EQ(completions, 1) << qPrintable(form.errorTexts()->errorDescription());
        ASSERT_EQ(server.requestCount(), 1u);
        const QString sent = QString::fromStdString(server.lastRequest().target);
        // With &url= right behind the expected query, an extra item or a leftover bullet between
        // the two would fail the match.
        EXPECT_TRUE(sent.startsWith("/shorten?" + QString::fromLatin1(c.sentQuery) + "&url=")) << qPrintable(sent);
        EXPECT_EQ(CustomServiceSecrets::fromText(*keychain.peek("custom-service", id)).query, c.storedQuery);
    }
}

// The endpoint's password is masked as the query's values are, kept while
// its mask stays whole, and replaced when the user replaces it.
TEST(CustomServiceEditing, TheEndpointsPasswordIsMaskedAndKept) {
    FakeHttpServer server;
    server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"https://s.example/1"})"});
    platform::MemoryCloudStore store;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    auto integration = std::make_shared<CustomServiceIntegration>(store, http, keychain);

    // Cuts off the scheme so that user and password can be put between it and the host.
    const QString hostAndPath = server.url("/shorten").toString().mid(QStringLiteral("http://").size());
    IntegrationHTTPRequest request;
    request.httpMethod = IntegrationHTTPRequest::HTTPMethod::GET;
    request.endpointURL = QUrl("http://user:pa55-w0rd@" + hostAndPath + "?key=SECRET-1");
    request.urlParameterKey = "url";
    const QString id = "custom-service-127.0.0.1";
    const CustomServiceConfiguration secured(id, "custom-service", "127.0.0.1", request,
                                             CustomServiceConfiguration::Storage::keychain);
    const auto restarted =
        std::make_shared<CustomServiceConfiguration>(CustomServiceConfiguration::fromJson(secured.toJson()));

    // The colon and @ around the mask in the last case pick the password's mask and not the one in
    // the query. Renaming user to admin moves the password's mask one place to the right, and it
    // must still stand for the same password.
    const struct {
        const char *name;
        FieldEdit edit;
        QString password;
    } cases[] = {
        {"left masked, an item added", {"key=" + mask, "key=" + mask + "&lang=en"}, "pa55-w0rd"},
        {"the user renamed", {"user:", "admin:"}, "pa55-w0rd"},
        {"replaced whole", {":" + mask + "@", ":n3w-pa55@"}, "n3w-pa55"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        syncWait(integration->storeConfigurationData(std::make_shared<CustomServiceConfiguration>(secured)));
        auto repository = std::make_shared<FakeIntegrationRepository>(QList<IntegrationPtr>{integration});
        repository->store({restarted});
        DependencyContainer container(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, repository, nullptr,
                                      nullptr, nullptr);
        int completions = 0;
        IntegrationConfigurationViewModel form(
            container, integration, restarted, [] {}, [&] { ++completions; });
        // The user name is shown as it is; the password and the query value are masked.
        const QString masked = "http://user:" + mask + "@" + hostAndPath + "?key=" + mask;
        EXPECT_EQ(form.endpoint(), masked);
        settleEvents();
        ASSERT_EQ(form.endpoint(), masked);

        const qsizetype at = form.endpoint().indexOf(c.edit.before);
        ASSERT_GE(at, 0);
        // The cursor goes right behind the inserted text, as it would after typing.
        form.editEndpoint(QString(form.endpoint()).replace(at, c.edit.before.size(), c.edit.after),
                          int(at + c.edit.after.size()));
        ASSERT_TRUE(form.canSubmit());
        form.submit();
        ASSERT_TRUE(waitUntil([&] { return completions == 1 || form.errorTexts(); }));
        ASSERT_EQ(completions, 1) << qPrintable(form.errorTexts()->errorDescription());
        const CustomServiceSecrets kept = CustomServiceSecrets::fromText(*keychain.peek("custom-service", id));
        EXPECT_EQ(kept.password, c.password);
        // value_or and value(0) turn a missing query or an empty list into an empty string, so the
        // check fails instead of reading out of range.
        EXPECT_EQ(kept.query.value_or(QStringList()).value(0), "SECRET-1");
    }
}

}  // namespace
}  // namespace tessa::test
