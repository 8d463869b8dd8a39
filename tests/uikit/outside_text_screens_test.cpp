// Titles come from the services' answers and tags from other machines'
// files: the panel's rows, the Links list, the link's detail and its Edit
// sheet draw them as they were typed, never as markup, and fetch nothing an
// image or a link in them names.
#include "fakes/fake_http_server.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/history/history_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineUIKit/history/history_container_model.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

class OutsideText : public ::testing::Test {
protected:
    OutsideText() {
        const QString at = listener.baseUrl().toString();
        imageTag = QStringLiteral(R"(<img src="%1/tag.png">)").arg(at);
        linkTag = QStringLiteral(R"(<a href="%1/tag">news</a>)").arg(at);
        title = QStringLiteral(R"(<font color=red>Red news</font> <img src="%1/title.png"> <a href="%1/">read</a>)")
                    .arg(at);
        ShortLink link = historyLink("m", "marked", 0, tagsDomain(),
                                     {Tag(QStringLiteral("1"), imageTag), Tag(QStringLiteral("2"), linkTag)}, 12);
        link.setTitle(title);
        fixture.links->setList(sectioned({{link}}));
    }
    ~OutsideText() override { harness.unload(); }

    // Every shown text that holds one of the typed values.
    QList<QQuickItem *> shownTexts(const QString &value) const {
        QList<QQuickItem *> out;
        for (QQuickItem *item : harness.windowItems())
            if (item->inherits("QQuickText") && item->isVisible() && item->property("text").toString() == value)
                out << item;
        return out;
    }
    // Drawn as typed: as wide as the typed text in its font, where markup
    // would draw only the words between the tags, or an image; and a link
    // in it is no link anywhere over its words.
    static void expectDrawnAsTyped(QQuickItem *text) {
        const QString typed = text->property("text").toString();
        const qreal advance = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(typed);
        EXPECT_NEAR(text->implicitWidth(), advance, 2);
        QStringList links;
        for (qreal y = 1; y < text->height(); y += 2) {
            for (qreal x = 1; x < text->width(); x += 2) {
                QString link;
                QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                          Q_ARG(qreal, y));
                if (!link.isEmpty() && !links.contains(link)) links << link;
            }
        }
        EXPECT_TRUE(links.isEmpty()) << links.join(' ').toStdString();
    }
    // Nothing of what the screens showed was fetched: an image the engine
    // is asked for after them reaches the listener alone.
    void expectNothingFetched() {
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        dot.save(&buffer, "PNG");
        listener.on("GET", "/after\\.png", ScriptedResponse(200, png.toStdString(), "image/png"));
        QQmlComponent component(&harness.engine());
        component.setData(QStringLiteral("import QtQuick\nImage { source: \"%1\" }")
                              .arg(listener.url(QStringLiteral("/after.png")).toString())
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> image(component.create());
        ASSERT_NE(image, nullptr) << component.errorString().toStdString();
        qobject_cast<QQuickItem *>(image.get())->setParentItem(harness.window()->contentItem());
        ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; }));
        std::vector<std::string> fetched;
        for (const RecordedRequest &request : listener.requests()) fetched.push_back(request.target);
        EXPECT_EQ(fetched, std::vector<std::string>{"/after.png"});
    }
    void settle() {
        settleEvents();
        QTest::qWait(260);
    }

    FakeHttpServer listener;
    QString imageTag, linkTag, title;
    MessageTrap trap;
    HistoryFixture fixture;
    ScreenHarness harness;
    ContainerScope scope{fixture.container};
    std::unique_ptr<ui::HistoryViewModel> list;
    std::unique_ptr<ui::HistoryContainerModel> container;
};

TEST_F(OutsideText, TheLinksWindowDrawsTitlesAndTagsAsTypedAndFetchesNothing) {
    list = std::make_unique<ui::HistoryViewModel>(fixture.container, fixture.clock);
    container = std::make_unique<ui::HistoryContainerModel>();
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
HistoryContainerView {
    id: screen
    containerModel: givenContainerModel
    listModel: givenListModel
    detailPane: Component {
        LinkDetailViewContainer {
            model: LinkDetailViewModel { selection: screen.listModel }
        }
    }
    editSheet: Component {
        EditLinkForm {
            model: EditLinkModel { link: screen.containerModel.editingLink }
        }
    }
}
)"),
                                    {{"givenListModel", QVariant::fromValue<QObject *>(list.get())},
                                     {"givenContainerModel", QVariant::fromValue<QObject *>(container.get())}},
                                    QSize(1030, 745));
    ASSERT_NE(root, nullptr);
    settle();
    ASSERT_TRUE(list->selectedLink());
    // The list's row and the detail.
    for (const QString &typed : {imageTag, linkTag, title}) {
        SCOPED_TRACE(typed.toStdString());
        const QList<QQuickItem *> texts = shownTexts(typed);
        ASSERT_FALSE(texts.isEmpty());
        for (QQuickItem *text : texts) expectDrawnAsTyped(text);
    }
    harness.render("outside-text-links");

    // The Edit sheet's tag chips.
    container->editSelectedLink(list.get());
    settle();
    ASSERT_TRUE(container->isEditingLink());
    for (const QString &typed : {imageTag, linkTag}) {
        SCOPED_TRACE(typed.toStdString());
        const QList<QQuickItem *> texts = shownTexts(typed);
        ASSERT_GE(texts.size(), 2);  // the row's chip and the sheet's
        for (QQuickItem *text : texts) expectDrawnAsTyped(text);
    }
    harness.render("outside-text-edit");
    expectNothingFetched();
}

TEST_F(OutsideText, ThePanelsRowsDrawTagsAsTypedAndFetchNothing) {
    ASSERT_NE(harness.load(QStringLiteral("import Tessaline.UI\nPopUpView {}")), nullptr);
    settle();
    ASSERT_EQ(harness.findAll("linkRow").size(), 1);
    for (const QString &typed : {imageTag, linkTag}) {
        SCOPED_TRACE(typed.toStdString());
        const QList<QQuickItem *> texts = shownTexts(typed);
        ASSERT_EQ(texts.size(), 1);
        expectDrawnAsTyped(texts.front());
    }
    harness.render("outside-text-panel");
    expectNothingFetched();
}

}  // namespace
}  // namespace tessa::test
