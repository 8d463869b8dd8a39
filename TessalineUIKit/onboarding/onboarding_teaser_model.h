#pragma once

#include <QLocale>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The widget and share-extension teaser sheets (phone layout only): their
// numbered, illustrated steps and, for the widget teaser, the introduction
// that gives way to the steps (recorded as "widget_modal_show_steps"). The
// extension teaser shows its steps at once.
class OnboardingTeaserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(bool showSteps READ showSteps NOTIFY showStepsChanged)
    // {number ("01", in the user's digits), text, image}, in order.
    Q_PROPERTY(QVariantList steps READ steps NOTIFY kindChanged)

public:
    enum class Kind { Widget, Extension };
    Q_ENUM(Kind)

    explicit OnboardingTeaserModel(QObject *parent = nullptr);

    Kind kind() const { return kind_; }
    // Chosen when the model is made (QML: at creation).
    void setKind(Kind kind);
    bool showSteps() const { return kind_ == Kind::Extension || showSteps_; }
    QVariantList steps() const;

    // The widget teaser's continue button.
    Q_INVOKABLE void continueToSteps();

    // `number` with two integer digits in `locale`'s own digits.
    static QString stepNumber(int number, const QLocale &locale = QLocale());

signals:
    void kindChanged();
    void showStepsChanged();

private:
    Kind kind_ = Kind::Widget;
    bool showSteps_ = false;
};

// The advert for the app on the user's other devices. Records its showing
// and, in the phone layout, the press of its website button before the
// website opens.
class CrossPlatformAdvertModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // Each time the sheet's content shows.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void openWebsite();
};

}  // namespace tessa::ui
