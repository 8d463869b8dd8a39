// The logic behind the design system's controls, checked without a scene.
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/color_catalog.h"
#include "TessalineUIKit/design/fade_stops.h"
#include "TessalineUIKit/design/icons.h"
#include "TessalineUIKit/design/layouts.h"
#include "TessalineUIKit/design/screen_state.h"
#include "TessalineUIKit/design/stateful_button_state.h"
#include "TessalineUIKit/design/system_appearance.h"
#include "TessalineUIKit/design/tag_entry.h"
#include "TessalineUIKit/design/terms_footer.h"
#include "TessalineUIKit/design/text_measurement.h"
#include "support/contrast.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessa::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::contrast;

TEST(FadeStops, LocationsAreEvenStepsOfThePercentage) {
    struct Case {
        double p;
        int n;
        std::vector<double> expected;
    };
    const std::vector<Case> cases{
        {1, 4, {0, 0.25, 0.5, 0.75}},
        {0.5, 1, {0}},
        {0, 4, {}},
        {-1, 4, {}},
        {1, 0, {0}},   // a zero size fades over the whole extent
        {1, -3, {0}},  // a negative size is clamped instead of never ending
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " n=" << c.n);
        EXPECT_EQ(fadeStopLocations(c.p, c.n), c.expected);
    }
}

TEST(FadeStops, TenStepsKeepTheirLastFadeStep) {
    // Accumulating 0.1 ten times would give an 11th opaque stop a rounding
    // step short of 1 and turn the fade into a hard edge.
    const auto stops = fadeStopLocations(1, 10);
    ASSERT_EQ(stops.size(), 10u);
    EXPECT_DOUBLE_EQ(stops.back(), 0.9);
    const QVariantList qml = Effects::fadeStops(1, 10);
    ASSERT_EQ(qml.size(), 11);
    EXPECT_EQ(qml.last().toMap().value("position").toDouble(), 1.0);
    EXPECT_FALSE(qml.last().toMap().value("opaque").toBool());
    EXPECT_EQ(Effects::fadeStops(0, 4).size(), 1);  // only the clear stop
}

TEST(TagEntryRules, TypingAndCommitting) {
    struct Case {
        const char *name;
        QStringList tags;
        QString text;
        bool submit;  // Return/Tab rather than a text change
        QStringList expectedTags;
        QString expectedText;
    };
    const std::vector<Case> cases{
        {"comma commits the word", {}, "news,", false, {"news"}, ""},
        {"tab commits the word", {}, "news\t", false, {"news"}, ""},
        {"lone comma stays in the input", {}, ",", false, {}, ","},
        {"letter after a comma, then Return", {}, ",a", true, {"a"}, ""},
        {"duplicate is dropped and the input cleared", {"news"}, "news,", false, {"news"}, ""},
        {"case matters", {"news"}, "News,", false, {"news", "News"}, ""},
        {"leading space is kept", {}, " news", true, {" news"}, ""},
        {"inner comma is kept on Return", {}, "a,b", true, {"a,b"}, ""},
        {"pasted text ending in a comma", {}, "a,b,", false, {"a,b"}, ""},
        {"no delimiter at the end", {}, "news", false, {}, "news"},
        {"only delimiters on Return", {}, ",\t,", true, {}, ",\t,"},
        {"comma before an accent is not a delimiter",
         {},
         QString::fromUtf8(",\u0301"),
         false,
         {},
         QString::fromUtf8(",\u0301")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.submit ? TagEntry::commit(c.tags, c.text) : TagEntry::textChanged(c.tags, c.text);
        EXPECT_EQ(result.tags, c.expectedTags);
        EXPECT_EQ(result.text, c.expectedText);
    }
}

TEST(TagEntryRules, Removing) {
    EXPECT_EQ(TagEntry::removeLast({"a", "b"}), QStringList{"a"});
    EXPECT_EQ(TagEntry::removeLast({}), QStringList{});
    EXPECT_EQ(TagEntry::removeAll({"a", "x", "b", "x"}, "x"), (QStringList{"a", "b"}));
}

TEST(Layouts, SameSizeHStack) {
    using layout::Proposal;
    EXPECT_EQ(layout::sameSizeSize({}, {}), QSizeF(10, 10));
    EXPECT_EQ(layout::sameSizeSize({}, {{5, 20}, {7, 30}}), QSizeF(10, 30));
    const qreal inf = std::numeric_limits<qreal>::infinity();
    EXPECT_EQ(layout::sameSizeSize(Proposal{inf, 40}, {{5, 20}}).width(), inf);
    EXPECT_EQ(layout::sameSizeSize(Proposal{0, 40}, {{5, 20}}).width(), 0);

    const auto cells = layout::sameSizePlace(QRectF(0, 0, 100, 20), 3);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], QRectF(0, 0, 33, 20));
    EXPECT_EQ(cells[1], QRectF(33, 0, 33, 20));
    EXPECT_EQ(cells[2], QRectF(66, 0, 33, 20));
    for (const QRectF &cell : layout::sameSizePlace(QRectF(5, 0, 0, 20), 2)) EXPECT_EQ(cell, QRectF(5, 0, 0, 20));
}

TEST(Layouts, ClippingHStackPlacesPastItsEdge) {
    EXPECT_EQ(layout::clippingSize(layout::Proposal{60, std::nullopt}, {{0, 10}, {40, 20}, {30, 10}}), QSizeF(60, 20));
    const auto places = layout::clippingPlace(QRectF(0, 0, 60, 20), {{0, 10}, {40, 20}, {30, 10}}, 8);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].left(), 0);
    EXPECT_EQ(places[1].left(), 0);
    EXPECT_EQ(places[2].left(), 48);
    EXPECT_EQ(places[2].right() - 60, 18);
    EXPECT_EQ(places[2].center().y(), 10);  // vertically centred
}

TEST(Layouts, ProportionalWidthLayout) {
    using A = layout::HorizontalAlignment;
    const QRectF bounds(0, 0, 200, 30);
    EXPECT_EQ(layout::proportionalPlace(bounds, 0.5, A::Leading), QRectF(0, 0, 100, 30));
    EXPECT_EQ(layout::proportionalPlace(bounds, 0.5, A::Center), QRectF(50, 0, 100, 30));
    EXPECT_EQ(layout::proportionalPlace(bounds, 0.5, A::Trailing), QRectF(100, 0, 100, 30));
    EXPECT_EQ(layout::proportionalChildWidth({}, 0.5), 0);
    EXPECT_EQ(layout::proportionalSize({}, QSizeF(0, 24)), QSizeF(10, 24));
    EXPECT_EQ(layout::proportionalSize({}, std::nullopt), QSizeF(0, 0));
}

TEST(Layouts, EqualWidthHStack) {
    EXPECT_EQ(layout::equalWidthSize({{40, 10}, {60, 20}}, {8, 0}), QSizeF(128, 20));
    const auto places = layout::equalWidthPlace(QRectF(0, 0, 300, 20), {{40, 10}, {60, 20}}, {8, 0});
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].center().x(), 30);
    EXPECT_EQ(places[1].center().x(), 98);
    EXPECT_EQ(places[0].width(), 60);
    EXPECT_EQ(layout::equalWidthSize({}, {}), QSizeF(0, 0));
}

class KeyedError : public LocalizedError {
public:
    explicit KeyedError(QString key, std::optional<QString> recovery = std::nullopt)
        : key_(std::move(key)), recovery_(std::move(recovery)) {}
    QString errorDescription() const override { return key_; }
    std::optional<QString> recoverySuggestion() const override { return recovery_; }

private:
    QString key_;
    std::optional<QString> recovery_;
};

TEST(ScreenStates, ErrorTextsComeFromTheErrorKind) {
    const auto ours = AnyLocalizedError::from(KeyedError("Could not load", QString("Try again")));
    EXPECT_EQ(ours.errorDescription(), "Could not load");
    EXPECT_EQ(ours.recoverySuggestion(), "Try again");

    const auto other = AnyLocalizedError::from(std::runtime_error("disk full"));
    EXPECT_EQ(other.errorDescription(), "disk full");
    EXPECT_EQ(other.recoverySuggestion(), "");

    const auto unknown = AnyLocalizedError::from(std::make_exception_ptr(42));
    EXPECT_EQ(unknown.errorDescription(), tessa::localized("generic-error"));
}

TEST(ScreenStates, CRUDStateEquality) {
    const auto a = CRUDState::failure(KeyedError("Same text"));
    const auto b = CRUDState::failure(std::runtime_error("Same text"));
    EXPECT_EQ(a, b);  // error types are not compared
    EXPECT_NE(a, CRUDState::failure(std::runtime_error("Other text")));
    EXPECT_NE(a, CRUDState::idle());
    EXPECT_EQ(CRUDState::idle(), CRUDState());
    EXPECT_NE(CRUDState::loading(), CRUDState::success());
    EXPECT_TRUE(CRUDState::loading().isLoading());
    EXPECT_FALSE(a.isLoading());
    EXPECT_EQ(a.errorDescription(), "Same text");
}

TEST(ScreenStates, ViewStateContentOnlyInTheContentCase) {
    EXPECT_EQ(ViewState<int>::content(3).content(), 3);
    EXPECT_EQ(ViewState<int>::loading().content(), std::nullopt);
    EXPECT_EQ(ViewState<int>::empty().content(), std::nullopt);
    EXPECT_EQ(ViewState<int>::error(std::runtime_error("x")).content(), std::nullopt);
    EXPECT_EQ(ViewState<int>::error(std::runtime_error("x")).error()->errorDescription(), "x");
}

TEST(ScreenStates, EachCaseHasItsOwnKind) {
    const std::pair<CRUDState, CRUDStateKind::Kind> crud[] = {
        {CRUDState::failure(std::runtime_error("x")), CRUDStateKind::Failure},
        {CRUDState::idle(), CRUDStateKind::Idle},
        {CRUDState::loading(), CRUDStateKind::Loading},
        {CRUDState::success(), CRUDStateKind::Success},
    };
    for (const auto &[state, kind] : crud) EXPECT_EQ(state.kind(), kind) << int(kind);

    const std::pair<ViewState<int>, ViewStateKind::Kind> view[] = {
        {ViewState<int>::content(3), ViewStateKind::Content},
        {ViewState<int>::error(std::runtime_error("x")), ViewStateKind::Error},
        {ViewState<int>(), ViewStateKind::Loading},
        {ViewState<int>::empty(), ViewStateKind::Empty},
    };
    for (const auto &[state, kind] : view) EXPECT_EQ(state.kind(), kind) << int(kind);
}

TEST(ButtonState, DefaultStateKeepsItsLoadingFlag) {
    EXPECT_FALSE(StatefulButtonStateDefault(false).isLoading());
    EXPECT_TRUE(StatefulButtonStateDefault(false).isDefault());
    EXPECT_TRUE(StatefulButtonStateDefault(true).isLoading());
    EXPECT_NE(StatefulButtonStateDefault(true), StatefulButtonStateDefault(false));
    EXPECT_TRUE(BoolButtonState{true}.isLoading());
    EXPECT_TRUE(BoolButtonState{true}.isDefault());
}

TEST(Colors, EveryNamedColourHasALightAndADarkValue) {
    const QStringList names = ColorCatalog::names();
    EXPECT_EQ(names.size(), 40);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(ColorCatalog::color(name, false).isValid());
        EXPECT_TRUE(ColorCatalog::color(name, true).isValid());
    }
    EXPECT_NE(ColorCatalog::color("background-primary", false), ColorCatalog::color("background-primary", true));
    EXPECT_FALSE(ColorCatalog::color("no-such-colour", false).isValid());
}

// The focus ring is drawn 2 points off a control's edge, so what it meets is
// the background the control sits on: every surface a focusable control is
// placed on, in both schemes, gives it the 3:1 of a focus indicator.
TEST(Colors, TheFocusRingStandsOutOnEverySurface) {
    for (const bool dark : {false, true}) {
        const QColor ring = ColorCatalog::color("border-focused", dark);
        for (const char *surface : {"background-primary", "background-secondary", "background-tertiary",
                                    "modal-background", "modal-background-secondary", "popup-background"}) {
            SCOPED_TRACE(std::string(surface) + (dark ? " dark" : " light"));
            EXPECT_GE(contrast(ring, ColorCatalog::color(surface, dark)), 3.0);
        }
    }
}

TEST(Colors, DarkModeFollowsThePaletteUnlessForced) {
    EXPECT_TRUE(SystemAppearance::isDarkWindowColor(QColor("#202020")));
    EXPECT_FALSE(SystemAppearance::isDarkWindowColor(QColor("#efefef")));

    auto *appearance = SystemAppearance::instance();
    const auto previous = appearance->colorScheme();
    QSignalSpy changed(appearance, &SystemAppearance::darkChanged);
    appearance->setColorScheme(SystemAppearance::ColorScheme::Dark);
    EXPECT_TRUE(appearance->dark());
    appearance->setColorScheme(SystemAppearance::ColorScheme::Light);
    EXPECT_FALSE(appearance->dark());
    EXPECT_GE(changed.count(), 1);

    // Automatic follows a palette change of the desktop.
    const QPalette palette = QGuiApplication::palette();
    appearance->setColorScheme(SystemAppearance::ColorScheme::Automatic);
    QPalette darkPalette = palette;
    darkPalette.setColor(QPalette::Window, QColor("#1b1b1b"));
    QGuiApplication::setPalette(darkPalette);
    EXPECT_TRUE(appearance->dark());
    QPalette lightPalette = palette;
    lightPalette.setColor(QPalette::Window, QColor("#f4f4f4"));
    QGuiApplication::setPalette(lightPalette);
    EXPECT_FALSE(appearance->dark());
    QGuiApplication::setPalette(palette);
    appearance->setColorScheme(previous);
}

TEST(TermsFooter, UnderlinesTheFirstOccurrenceOfEachLinkText) {
    const QString html = TermsFooterText::html(
        "By continuing you accept the [Terms](https://tessaline.example/terms) and the "
        "[Privacy Policy](https://tessaline.example/privacy). Terms apply.",
        "Terms", "Privacy Policy");
    QTextDocument doc;
    doc.setHtml(html);
    const QString plain = doc.toPlainText();
    auto underlinedAt = [&](qsizetype at) {
        QTextCursor cursor(&doc);
        cursor.setPosition(int(at) + 1);
        return cursor.charFormat().fontUnderline();
    };
    const qsizetype firstTerms = plain.indexOf("Terms");
    EXPECT_TRUE(underlinedAt(firstTerms));
    EXPECT_FALSE(underlinedAt(plain.indexOf("Terms", firstTerms + 1)));
    EXPECT_TRUE(underlinedAt(plain.indexOf("Privacy Policy")));
    EXPECT_FALSE(underlinedAt(plain.indexOf("continuing")));
    EXPECT_TRUE(html.contains("https://tessaline.example/terms"));

    // A link text that does not occur is skipped; the rest still shows.
    QTextDocument partial;
    partial.setHtml(TermsFooterText::html("Read the [terms](https://tessaline.example/terms).", "Conditions", "terms"));
    EXPECT_EQ(partial.toPlainText(), "Read the terms.");
}

TEST(TermsFooter, ListsItsLinksWithTheirWords) {
    const QVariantList links = TermsFooterText::links(
        "By continuing you accept the [Terms](https://tessaline.example/terms) and the "
        "[Privacy *Policy*](https://tessaline.example/privacy).");
    ASSERT_EQ(links.size(), 2);
    const QList<QPair<QString, QString>> expected{{"Terms", "https://tessaline.example/terms"},
                                                  {"Privacy Policy", "https://tessaline.example/privacy"}};
    for (int i = 0; i < 2; ++i) {
        const QVariantMap link = links[i].toMap();
        EXPECT_EQ(link.value("text").toString(), expected[i].first) << "one link over fragments of two styles";
        EXPECT_EQ(link.value("url").toString(), expected[i].second);
    }
    EXPECT_EQ(TermsFooterText::links().size(), 2) << "the shipped sentence";
}

TEST(TermsFooter, ScreenReadersGetTheSentenceNotItsMarkup) {
    EXPECT_EQ(TermsFooterText::plainText("By continuing you accept the [Terms](https://tessaline.example/terms)."),
              "By continuing you accept the Terms.");
    const QString shipped = TermsFooterText::plainText();
    EXPECT_TRUE(shipped.contains(localized("account-credentials.terms.links.privacy")));
    EXPECT_FALSE(shipped.contains('<') || shipped.contains('[') || shipped.contains("https:"));
}

TEST(Icons, OurDrawingsBackTheThemeAndDrawOurMarks) {
    EXPECT_FALSE(IconItem::icon("icon.bitly").isNull());
    EXPECT_FALSE(IconItem::icon("app.mark").isNull());
    EXPECT_FALSE(IconItem::icon("edit-copy-symbolic").isNull());  // theme's or ours
    EXPECT_TRUE(IconItem::fallbackPath("no-such-glyph").isEmpty());
}

// Hotkeys are drawn as a keyboard, wider than tall, as the Linux texts say
// (a key chord, never the square command-key loops).
TEST(Icons, TheHotkeysGlyphIsAKeyboard) {
    const QString path = IconItem::fallbackPath("input-keyboard-symbolic");
    ASSERT_FALSE(path.isEmpty());
    const QImage image = QIcon(path).pixmap(64, 64).toImage();
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) drawn |= QRect(x, y, 1, 1);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_GT(drawn.width(), drawn.height() * 3 / 2);
}

TEST(TextMeasurement, SelfSizingAddsRoomForTheCaret) {
    EXPECT_EQ(TextMeasurement::selfSizedWidthFor(10.2, 13), 37);
    EXPECT_EQ(TextMeasurement::selfSizedWidthFor(0, 0), 20);
}

}  // namespace
}  // namespace tessa::ui
